// The real executable closes last month: on a demo installation holding last month's NF-e
// and NFC-e, with the automatic closing switched on, a tick of the accounting service
// writes the closing row and runs it (ZIP files in Temp/yyyyMM/, the record, the e-mail
// row), and the next tick e-mails the ZIP files to a local SMTP server.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "contabil/fechamento_fixture.h"
#include "db/connection.h"
#include "support/host_process.h"
#include "support/smtp_server.h"

namespace velkor {
namespace {

using testing::HostProcess;
using testing::SmtpServer;

constexpr const char* kChaveNFCe = "53261112345678000195650010000000011000000010";

TEST(FechamentoHostTest, ATickClosesLastMonthAndTheNextOneEmailsIt) {
  SmtpServer server;
  ASSERT_TRUE(server.Available()) << server.Error();
  HostProcess host;
  ASSERT_EQ(host.Run("init --demo"), 0) << host.Output();

  LocalDateTime hoje = ToLocal(Now());
  const int mes = hoje.month == 1 ? 12 : hoje.month - 1;
  const int ano = hoje.month == 1 ? hoje.year - 1 : hoje.year;
  char anoMes[16];
  std::snprintf(anoMes, sizeof anoMes, "%04d%02d", ano, mes);
  {
    Connection dados("ConTeste");
    dados.Params().Database = host.BaseDir() + "DADOS.FDB";
    Connection xml("ConTesteXML");
    xml.Params().Database = host.BaseDir() + "XML.FDB";
    const auto& amostras = testing::NFeAutorizadasDaAmostra();
    for (int i = 0; i < 3; ++i) {
      dados.Execute(
          "INSERT INTO NFE (ID_NFE, DATAHORA, NF_NUMERO, NF_STATUS, NF_CHAVE) VALUES (?, ?, ?, "
          "100, ?)",
          {i + 1, FromLocal(ano, mes, 10 + i, 15, 0), i + 1, amostras[i].chave});
      xml.Execute("INSERT INTO XML (CHAVE, ARQUIVO) VALUES (?, ?)",
                  {amostras[i].chave, Variant(Bytes{amostras[i].xml})});
    }
    // One NFC-e, authorised: its XML alone into the NFC-e group.
    dados.Execute(
        "INSERT INTO NFCE (ID_NFCE, DATAHORA, NUMERO, ID_STATUSNFCE, CHAVE) VALUES (1, ?, 1, 100, "
        "?)",
        {FromLocal(ano, mes, 20, 9, 0), kChaveNFCe});
    xml.Execute("INSERT INTO XML (CHAVE, ARQUIVO) VALUES (?, ?)",
                {kChaveNFCe, Variant(Bytes{"<nfeProc versao=\"4.00\"/>"})});
    dados.Execute(
        "UPDATE OR INSERT INTO CONFIG_PARAMETRO (PARAMETRO, VALOR) VALUES "
        "('MensalModo', '1') MATCHING (PARAMETRO)");
    dados.Execute(
        "UPDATE CONFIG_MAIL SET HOST = '127.0.0.1', PORT = ?, USERNAME = ?, FPASSWORD = ?, "
        "SET_SSL = 0, SET_TLS = 0 WHERE ID_CONFIGMAIL = 1",
        {server.Port(), SmtpServer::kUsuario, SmtpServer::kSenha});
  }

  ASSERT_EQ(host.Run("tick VelkorContabil"), 0) << host.Output();
  std::string log = host.Log();
  EXPECT_NE(log.find("DataSuporte.ComandoExecutaFechamentoMensal = Sim;"), std::string::npos)
      << log;
  const std::string zip =
      host.ExecDir() + "/Temp/" + anoMes + "/" + anoMes + " NFe Autorizadas.zip";
  EXPECT_EQ(testing::EntradasDoZip(zip).size(), 6u) << "three XML and their DANFE";
  EXPECT_EQ(testing::EntradasDoZip(host.ExecDir() + "/Temp/" + anoMes + "/" + anoMes +
                                   " NFCe Autorizadas.zip"),
            std::vector<std::string>{std::string(kChaveNFCe) + "-nfce.xml"});
  EXPECT_TRUE(server.Mensagens().empty());

  ASSERT_EQ(host.Run("tick VelkorContabil"), 0) << host.Output();
  log = host.Log();
  EXPECT_NE(log.find("DataSuporte.ComandoEnviaEmailFechamentoMensal = Sim;"), std::string::npos)
      << log;
  ASSERT_EQ(server.Mensagens().size(), 1u);
  EXPECT_EQ(server.Mensagens()[0].rcptTos.size(), 3u);
  Connection dados("ConTeste");
  dados.Params().Database = host.BaseDir() + "DADOS.FDB";
  EXPECT_EQ(dados
                .Select("SELECT COUNT(*) FROM TAREFA_AGENDAMENTO WHERE TIPO = 'ttaContabil' "
                        "AND EXECUCAO IS NULL")
                .Field(0)
                .AsInteger(),
            0);
}

}  // namespace
}  // namespace velkor
