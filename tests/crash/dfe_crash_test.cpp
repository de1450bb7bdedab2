// The NF-e distribution killed at random moments while it registers a reply of 50 documents
// from a local HTTPS service: no document is registered twice, ULTIMO_NSU never moves past
// what is registered, every NF-e marked archived has its XML, and the run that finishes
// registers what a clean run does.

#include <gtest/gtest.h>

#include <iostream>
#include <thread>

#include "crash/crash_round.h"
#include "support/contagens.h"
#include "support/https_server.h"
#include "support/nfe_amostras.h"
#include "support/pki_de_teste.h"

namespace velkor {
namespace {

using namespace std::chrono_literals;
using testing::HostProcess;
using testing::Inteiro;
using testing::Ocorrencias;
using testing::TestPki;

constexpr int kQuedas = 3;
// A run that registered its reply writes this text to the log, so a growing count means a
// registration.
const std::string kRegistrados = "-Documentos registrados = ";

struct Contagem {
  // comNSU counts post-kill states whose ULTIMO_NSU had moved; manifestos and eventos sum what
  // each round's final run registered.
  long quedas = 0, comNSU = 0, manifestos = 0, eventos = 0;
};

// What is registered, as the checks compare it.
struct Estado {
  // ULTIMO_NSU as read, empty when the row is missing or NULL.
  std::string nsu;
  bool temNSU = false;  // moved past the installation's own
  std::int64_t manifestos = 0, eventos = 0;
};

std::string UltimoNSU(Connection& dados) {
  Dataset config = dados.Select("SELECT ULTIMO_NSU FROM SYSTEM_CONFIG_NFCOMPRA");
  // Missing row and NULL both read as "", so the initial and later reads compare alike.
  return config.IsEmpty() || config.Field(0).IsNull() ? "" : config.Field(0).AsString();
}

// The returned state is compared with the final run's. Three checks run here: no NF_CHAVE is in
// NFCOMPRA_MANIFESTO twice, no event repeats all five columns, and every manifest with XML = 1 has
// its key in XML.FDB.
Estado Confere(HostProcess& host, const std::string& nsuInicial) {
  auto dados = testing::DadosDoHost(host);
  Estado e;
  e.nsu = UltimoNSU(*dados);
  // Moved means different from the NSU read before any run, not from any fixed value.
  e.temNSU = e.nsu != nsuInicial;
  e.manifestos = Inteiro(*dados, "SELECT COUNT(*) FROM NFCOMPRA_MANIFESTO");
  e.eventos = Inteiro(*dados, "SELECT COUNT(*) FROM NFCOMPRA_MANIFESTO_EVENTO");
  EXPECT_EQ(
      Inteiro(*dados,
              "SELECT COUNT(*) FROM (SELECT NF_CHAVE FROM NFCOMPRA_MANIFESTO GROUP BY NF_CHAVE "
              "HAVING COUNT(*) > 1)"),
      0)
      << "an NF-e registered twice";
  // An event is a duplicate only when key, type, description, sequence and time all match, so two
  // events of one NF-e may coexist.
  EXPECT_EQ(Inteiro(*dados,
                    "SELECT COUNT(*) FROM (SELECT NF_CHAVE FROM NFCOMPRA_MANIFESTO_EVENTO GROUP BY "
                    "NF_CHAVE, TP_EVENTO, DS_EVENTO, NR_SEQUENCIA, DH_EVENTO HAVING COUNT(*) > 1)"),
            0)
      << "an event registered twice";
  Dataset arquivadas = dados->Select("SELECT NF_CHAVE FROM NFCOMPRA_MANIFESTO WHERE XML = 1");
  // The XML rows live in a separate database, XML.FDB, beside DADOS.FDB, reached by a connection
  // of its own.
  Connection xml("ConTesteXML");
  xml.Params().Database = host.BaseDir() + "XML.FDB";
  for (arquivadas.First(); !arquivadas.Eof(); arquivadas.Next())
    EXPECT_FALSE(
        xml.Select("SELECT CHAVE FROM XML WHERE CHAVE = ?", {arquivadas.Field(0).AsString()})
            .IsEmpty())
        << arquivadas.Field(0).AsString() << " marked archived without its XML";
  return e;
}

// The day's run is due again and the rest after the last reply is over; after a run that
// committed its reply, the installation is back to where it started, since the service
// would not send the same documents again from the NSU it reached.
void DistribuicaoDevida(HostProcess& host, const Estado& estado, const std::string& nsuInicial) {
  auto dados = testing::DadosDoHost(host);
  // Only a state whose NSU moved is reset. Its events are deleted before its manifests, and
  // ULTIMO_NSU is restored so the next run asks from the same NSU the canned reply answers.
  if (estado.temNSU) {
    dados->Execute("DELETE FROM NFCOMPRA_MANIFESTO_EVENTO");
    dados->Execute("DELETE FROM NFCOMPRA_MANIFESTO");
    // A state whose NSU did not move keeps whatever it registered, and the next Confere's
    // duplicate checks cover it.
    dados->Execute("UPDATE SYSTEM_CONFIG_NFCOMPRA SET ULTIMO_NSU = ?", {nsuInicial});
  }
  // Consultations are emptied every time, whatever the state, along with the command's execution
  // rows and EXECUCAO.
  dados->Execute("DELETE FROM DFE_CONSULTA");
  dados->Execute(
      "DELETE FROM TAREFA_AGENDAMENTO_EXECUCAO WHERE ID_AGENDAMENTO IN (SELECT ID_AGENDAMENTO "
      "FROM TAREFA_AGENDAMENTO WHERE COMANDO = 'cmdDFeDistribuicaoExecutar')");
  dados->Execute(
      "UPDATE TAREFA_AGENDAMENTO SET EXECUCAO = NULL WHERE COMANDO = 'cmdDFeDistribuicaoExecutar'");
}

void Rodada(int rodada, Contagem& contagem) {
  const std::uint64_t semente = testing::SementeDaRodada(rodada);
  std::cout << "DFe round " << rodada << " seed " << semente << std::endl;
  SCOPED_TRACE("DFe round " + std::to_string(rodada) + " seed " + std::to_string(semente));
  testing::Sorteio sorteio(semente);
  TestPki pki;
  testing::HttpsTestServer servico(pki, true);
  ASSERT_TRUE(servico.Available()) << servico.Error();
  std::string ret = testing::ReadFileBytes(testing::AmostraNFe("retDistDFeInt_138_distNSU.xml"));
  // The replaced text is 23 characters, "<maxNSU>" plus 15 digits, and the new text has the same
  // length, so the rest of the reply is unchanged.
  ret.replace(ret.find("<maxNSU>000000000020175"), 23, "<maxNSU>000000000016264");
  // Every request to the service gets this same 200 SOAP reply.
  servico.Responde({200, "", testing::RespostaSoapDistribuicao(ret), "application/soap+xml"});

  HostProcess host;
  ASSERT_EQ(host.Run("init --demo"), 0) << host.Output();
  // The distribution URL points at the local service, and the CA chain is the test PKI's, so the
  // host accepts its certificate.
  host.WriteConfigIni(
      "[ttaDFe]\nTempoVerificacao=1\nTempoExecucao=1\n\n[INSTALACAO]\n"
      "NFeDistribuicaoUrl=" +
      servico.Url() +
      "/NFeDistribuicaoDFe.asmx\n"
      "NFeCadeiaCA=" +
      pki.CaFile() + "\n");
  std::string nsuInicial;
  {
    auto dados = testing::DadosDoHost(host);
    // Read before the host ever runs, it is the base every temNSU is judged against.
    nsuInicial = UltimoNSU(*dados);
    testing::SoEsteServico(*dados, "DFe");
    // A certificate row with ID -1 for emitter 1 holds the valid client's PKCS#12 and its
    // password.
    dados->Execute(
        "INSERT INTO CONFIG_CERTIFICADO (ID_CERTIFICADO, ID_EMITENTE, TIPO, ARQUIVO_PFX, SENHA) "
        "VALUES (-1, 1, 1, ?, ?)",
        {Variant(Bytes{pki.Pkcs12(TestPki::Cliente::Valido)}), TestPki::kSenha});
  }

  std::vector<Estado> depoisDasQuedas;
  for (int i = 1; i <= kQuedas; ++i) {
    ASSERT_TRUE(testing::IniciaHost(host)) << host.ExitStatus() << "\n" << host.Log();
    // Kills land between 200 ms and 5 s after start; IniciaHost sets the first tick at 200 ms.
    ASSERT_TRUE(testing::MataHost(host, sorteio.Entre(200ms, 5000ms)))
        << "the host ended by itself\n"
        << host.Log();
    ++contagem.quedas;
    SCOPED_TRACE("after kill " + std::to_string(i));
    depoisDasQuedas.push_back(Confere(host, nsuInicial));
    // The round stops at the first failed check, before the state is reset.
    if (::testing::Test::HasFailure()) return;
    // The reset uses the state just checked, so it knows whether the NSU moved.
    DistribuicaoDevida(host, depoisDasQuedas.back(), nsuInicial);
  }
  const std::size_t feitos = Ocorrencias(host.Log(), kRegistrados);
  ASSERT_TRUE(testing::IniciaHost(host)) << host.ExitStatus() << "\n" << host.Log();
  int saida = -2;
  // Polls each second, up to 180 s, until the log gains a registration or the host ends
  // (WaitForExit stops returning -2).
  for (int i = 0; i < 180 && saida == -2 && Ocorrencias(host.Log(), kRegistrados) == feitos; ++i)
    saida = host.WaitForExit(1s);
  ASSERT_EQ(saida, -2) << "the host ended by itself\n" << host.Log();
  EXPECT_EQ(host.Stop(), 0);
  // ASSERT ends the round here: without a registration the final state has nothing to compare.
  ASSERT_GT(Ocorrencias(host.Log(), kRegistrados), feitos) << "the last run registered\n"
                                                           << host.Log();
  const Estado final = Confere(host, nsuInicial);
  // The finishing run must move the NSU past its starting value.
  EXPECT_TRUE(final.temNSU);
  // Every kill that left the NSU moved must match the finishing run's counts: fewer manifests or
  // events there mean the NSU was committed ahead of the documents.
  for (const Estado& e : depoisDasQuedas) {
    if (!e.temNSU) continue;
    ++contagem.comNSU;
    EXPECT_EQ(e.manifestos, final.manifestos)
        << "ULTIMO_NSU " << e.nsu << " ahead of the registered NF-e";
    EXPECT_EQ(e.eventos, final.eventos) << "ULTIMO_NSU ahead of the registered events";
  }
  // The totals come from the final state only, so killed runs' registrations are not counted
  // twice.
  contagem.manifestos += long(final.manifestos);
  contagem.eventos += long(final.eventos);
}

TEST(DFeCrash, NoDocumentIsLostOrRegisteredTwiceAfterKills) {
  Contagem contagem;
  // "NF-e dist." labels the scenario's line in the summary; the lambda reads the counts after
  // every round.
  testing::RodaCenario(
      "NF-e dist.", [&](int rodada) { Rodada(rodada, contagem); },
      [&] {
        return testing::Numeros{{"kills", contagem.quedas},
                                {"kills after ULTIMO_NSU was written", contagem.comNSU},
                                {"NF-e registered", contagem.manifestos},
                                {"events registered", contagem.eventos}};
      });
}

}  // namespace
}  // namespace velkor
