// The real executable downloads the NF-e addressed to the company: a tick of the DFe
// service on a demo installation pointed at a local distribution service (HTTPS, the
// company's certificate required) registers the recorded reply's 50 documents, and a run
// inside the service's hour of rest sends nothing.

#include <gtest/gtest.h>

#include <string>

#include "db/connection.h"
#include "support/host_process.h"
#include "support/https_server.h"
#include "support/nfe_amostras.h"
#include "support/pki_de_teste.h"

namespace velkor {
namespace {

using testing::HostProcess;
using testing::ReadFileBytes;
using testing::TestPki;

TEST(DFeHostTest, ATickRegistersTheRecordedDocumentsAndTheNextRunRestsForAnHour) {
  TestPki pki;
  testing::HttpsTestServer servico(pki, true);
  ASSERT_TRUE(servico.Available()) << servico.Error();
  std::string ret = ReadFileBytes(testing::AmostraNFe("retDistDFeInt_138_distNSU.xml"));
  // 23 is the length of "<maxNSU>" plus 15 digits. Setting the maxNSU to the recording's ultNSU,
  // 16264, makes the reply final, so one query is expected.
  ret.replace(ret.find("<maxNSU>000000000020175"), 23, "<maxNSU>000000000016264");
  servico.Responde({200, "", testing::RespostaSoapDistribuicao(ret), "application/soap+xml"});

  HostProcess host;
  // init --demo creates the demo installation that the ticks then run on.
  ASSERT_EQ(host.Run("init --demo"), 0) << host.Output();
  // Points the installation at the local service and at its CA file.
  host.WriteConfigIni("[INSTALACAO]\nNFeDistribuicaoUrl=" + servico.Url() +
                      "/NFeDistribuicaoDFe.asmx\nNFeCadeiaCA=" + pki.CaFile() + "\n");
  // Each call opens a new connection to the installation's DADOS.FDB, owned by the returned
  // unique_ptr.
  auto dados = [&host] {
    auto conexao = std::make_unique<Connection>("ConTeste");
    conexao->Params().Database = host.BaseDir() + "DADOS.FDB";
    return conexao;
  };
  // The certificate for emitente 1: the valid client certificate and its password, which the
  // service must see in the handshake.
  dados()->Execute(
      "INSERT INTO CONFIG_CERTIFICADO (ID_CERTIFICADO, ID_EMITENTE, TIPO, ARQUIVO_PFX, SENHA) "
      "VALUES (-1, 1, 1, ?, ?)",
      {Variant(Bytes{pki.Pkcs12(TestPki::Cliente::Valido)}), TestPki::kSenha});

  ASSERT_EQ(host.Run("tick VelkorDFe"), 0) << host.Output();
  const std::string log = host.Log();
  // Exactly one request, because the reply's ultNSU equals its maxNSU.
  ASSERT_EQ(servico.Requisicoes().size(), 1u) << log;
  EXPECT_EQ(servico.Clientes()[0], TestPki::NomeComum(TestPki::Cliente::Valido));
  EXPECT_NE(log.find("-Todos os documentos disponíveis recebidos;"), std::string::npos) << log;
  EXPECT_NE(log.find("-Documentos registrados = 50 de 50;"), std::string::npos);
  // The certificate's password must not reach the log.
  EXPECT_EQ(log.find(std::string(TestPki::kSenha)), std::string::npos) << "the password in the log";
  {
    auto conexao = dados();
    EXPECT_EQ(
        conexao->Select("SELECT COUNT(*) FROM NFCOMPRA_MANIFESTO_EVENTO").Field(0).AsInteger(), 11);
    EXPECT_EQ(conexao->Select("SELECT ULTIMO_NSU FROM SYSTEM_CONFIG_NFCOMPRA").Field(0).AsString(),
              "000000000016264");
    Dataset manifesto = conexao->Select(
        "SELECT ID_EMITENTE, XML FROM NFCOMPRA_MANIFESTO "
        "WHERE NF_CHAVE = '35200800278345000101550010000225861471322227'");
    ASSERT_FALSE(manifesto.IsEmpty());
    EXPECT_EQ(manifesto.Field(0).AsInteger(), 1);
    EXPECT_EQ(manifesto.Field(1).AsInteger(), 1);
    // The day's row is done; a manual run of it within the hour asks nothing.
    conexao->Execute("DELETE FROM TAREFA_AGENDAMENTO_EXECUCAO");
    conexao->Execute(
        "UPDATE TAREFA_AGENDAMENTO SET EXECUCAO = NULL WHERE COMANDO = "
        "'cmdDFeDistribuicaoExecutar'");
  }
  {
    // The full XML is archived in the separate XML.FDB.
    Connection xml("ConTesteXML");
    xml.Params().Database = host.BaseDir() + "XML.FDB";
    Dataset arquivado = xml.Select(
        "SELECT ARQUIVO FROM XML WHERE CHAVE = '35200800278345000101550010000225861471322227'");
    ASSERT_FALSE(arquivado.IsEmpty());
    EXPECT_EQ(arquivado.Field(0).AsBytes(),
              ReadFileBytes(testing::AmostraNFe("docZip_NSU000000000016223_procNFe_v4.00.xml")));
  }
  ASSERT_EQ(host.Run("tick VelkorDFe"), 0) << host.Output();
  EXPECT_EQ(servico.Requisicoes().size(), 1u);
  EXPECT_NE(host.Log().find("-Consulta de DF-e não realizada: a última resposta"),
            std::string::npos);
}

}  // namespace
}  // namespace velkor
