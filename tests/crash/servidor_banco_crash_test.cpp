// The Firebird server of the main database (over TCP on 127.0.0.1) stopped at random moments
// for a few seconds while the host runs its seven services and sends 200 pending WhatsApp
// messages: the host never ends, once the server is back every service completes a tick
// that ends well, and every message is sent and marked, each marked one having reached the
// gateway.

#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <sstream>

#include <nlohmann/json.hpp>

#include "crash/crash_round.h"
#include "support/credenciais.h"
#include "support/mensagens_pendentes.h"
#include "support/firebird_server.h"
#include "support/http_server.h"

namespace velkor {
namespace {

using namespace std::chrono_literals;
using testing::HostProcess;

// The final wait counts the gateway's sends per message against this, so every one of the 200 rows
// must reach the gateway at least once.
constexpr int kMensagens = 200;
constexpr const char* kSenha = testing::kSenhaDoBanco;
// One INI section per entry, and recovery is complete only when `Recuperados` reaches the count of
// this array (seven).
constexpr const char* kTipos[] = {"ttaArquivo",     "ttaBackup",      "ttaRegistro", "ttaContabil",
                                  "ttaNotificacao", "ttaApiWhatsapp", "ttaDFe"};

// Totals across rounds. `falharam` adds one per service seen failing in each stop, so with seven
// services and two stops it can reach 14.
struct Contagem {
  long paradas = 0, falharam = 0, recuperados = 0, enviadas = 0, duplicadas = 0;
};

// Short intervals for every service, the outside peers on 127.0.0.1, the main database on
// the server.
std::string ConfigIni(const testing::FirebirdServer& servidor,
                      const testing::HttpTestServer& gateway,
                      const testing::HttpTestServer& central) {
  std::ostringstream ini;
  // TempoVerificacao=2 with TempoExecucao=1 for each service keeps ticks frequent, so recovery
  // after a stop shows up within the waits below.
  for (const char* tipo : kTipos)
    ini << "[" << tipo << "]\nTempoVerificacao=2\nTempoExecucao=1\n\n";
  ini << "[INSTALACAO]\nWhatsGWUrl=" << gateway.Url()
      << "\nCentralHost=127.0.0.1\nCentralPorta=" << central.Porta() << "\n\n"
      << servidor.SecaoDados();
  return ini.str();
}

// Per service, what `ctl status --json` tells: ticks done and failed in a row.
struct Situacao {
  long ticks = 0, falhasSeguidas = 0;
};
// Gives an empty map when `ctl` exits non-zero or its output is not a JSON object with "services".
// Parsing with exceptions off yields a discarded value instead of throwing, but `at()` still
// throws if an entry lacks a key.
std::map<std::string, Situacao> Situacoes(HostProcess& host) {
  std::map<std::string, Situacao> situacoes;
  if (host.Run("ctl status --json") != 0) return situacoes;
  const auto status = nlohmann::json::parse(host.Output(), nullptr, false);
  if (!status.is_object() || !status.contains("services")) return situacoes;
  const auto& lista = status.at("services");
  for (const auto& s : lista)
    situacoes[s.at("service").get<std::string>()] = {s.at("ticks").get<long>(),
                                                     s.at("failedInARow").get<long>()};
  return situacoes;
}

// Services with a tick after `antes` that ended well (their last one).
long Recuperados(const std::map<std::string, Situacao>& antes,
                 const std::map<std::string, Situacao>& agora) {
  // A service counts only if it is in both snapshots, its tick count grew and its failures in a
  // row are 0. Example: ticks 5 before and 7 now with 0 failures counts; 7 ticks with 1 failure,
  // or ticks still 5, does not.
  long recuperados = 0;
  for (const auto& [servico, situacao] : agora) {
    const auto anterior = antes.find(servico);
    if (anterior != antes.end() && situacao.ticks > anterior->second.ticks &&
        situacao.falhasSeguidas == 0)
      ++recuperados;
  }
  return recuperados;
}

void Rodada(int rodada, Contagem& contagem) {
  const std::uint64_t semente = testing::SementeDaRodada(rodada);
  std::cout << "Database server round " << rodada << " seed " << semente << std::endl;
  SCOPED_TRACE("Database server round " + std::to_string(rodada) + " seed " +
               std::to_string(semente));
  testing::Sorteio sorteio(semente);
  testing::FirebirdServer servidor("SYSDBA", kSenha, true);
  ASSERT_TRUE(servidor.Available()) << servidor.Error();
  testing::HttpTestServer gateway, central;
  gateway.Responde(testing::RespostaDeTeste{200, "", testing::kGatewayAceita});
  central.Responde(
      testing::RespostaDeTeste{200, "", R"({"JsonData":"[]","Mensagem":"","Result":true})"});
  HostProcess host;
  ASSERT_EQ(host.Run("init --demo"), 0) << host.Output();
  host.WriteConfigIni(ConfigIni(servidor, gateway, central));
  {
    // Scoped so this setup connection is destroyed before the host starts.
    Connection dados("ConTeste");
    servidor.Aponta(dados);
    testing::GravaParametro(dados, "CheckTarefaBackupNuvem", "0");
    testing::InsereMensagensPendentes(dados, kMensagens);
  }

  ASSERT_TRUE(testing::IniciaHost(host)) << host.ExitStatus() << "\n" << host.Log();
  // One stop when the draw gives 1 ms, otherwise two.
  const int paradas = sorteio.Entre(1ms, 2ms).count() == 1 ? 1 : 2;
  // Overwritten at each restart, so recovery is measured only from the last time the server came
  // back.
  std::map<std::string, Situacao> aoVoltar;
  for (int i = 0; i < paradas; ++i) {
    ASSERT_TRUE(testing::HostRodaDurante(host, sorteio.Entre(300ms, 4000ms)))
        << "the host ended by itself\n"
        << host.Log();
    // The host has run 300 to 4000 ms before the server stops.
    servidor.Stop();
    ++contagem.paradas;
    ASSERT_TRUE(testing::HostRodaDurante(host, sorteio.Entre(1000ms, 8000ms)))
        << "the host ended with the server down\n"
        << host.Log();
    // Read while the server is still down, so these are failures caused by the outage.
    for (const auto& [servico, situacao] : Situacoes(host))
      if (situacao.falhasSeguidas > 0) ++contagem.falharam;
    ASSERT_TRUE(servidor.Start()) << servidor.Error();
    aoVoltar = Situacoes(host);
    // An empty or partial snapshot fails here, since `Recuperados` could then never reach seven.
    ASSERT_EQ(aoVoltar.size(), std::size(kTipos)) << host.Output();
  }

  // Up to 180 s for all seven services to show a good tick since the server's return.
  const bool recuperados = testing::EsperaComHost(host, 180s, [&] {
    return Recuperados(aoVoltar, Situacoes(host)) == long(std::size(kTipos));
  });
  ASSERT_TRUE(host.Running()) << "the host ended after the server came back\n" << host.Log();
  // Counted from a fresh snapshot, so the total also reflects a wait that timed out.
  const auto agora = Situacoes(host);
  contagem.recuperados += Recuperados(aoVoltar, agora);
  EXPECT_TRUE(recuperados) << "a service has no good tick since the server came back\n"
                           << host.Output();
  // Messages are awaited only after the services' recovery, in a wait of their own.
  const bool todas = testing::EsperaComHost(host, 180s, [&] {
    return testing::EnviosPorMensagem(gateway).size() == std::size_t(kMensagens);
  });
  ASSERT_TRUE(host.Running()) << "the host ended after the server came back\n" << host.Log();
  EXPECT_TRUE(todas) << testing::EnviosPorMensagem(gateway).size() << " messages sent";
  EXPECT_EQ(host.Stop(), 0);

  // A new connection, opened after the host stopped, reads the final state of the rows.
  Connection dados("ConTeste");
  servidor.Aponta(dados);
  const testing::Envios envios = testing::ConfereMensagens(dados, gateway, kMensagens);
  // Sends counted twice are only tallied here; no limit on them is asserted in this scenario.
  contagem.enviadas += envios.enviadas;
  contagem.duplicadas += envios.duplicadas;
}

TEST(ServidorBancoCrash, TheServicesRecoverAndEveryMarkedMessageWasSent) {
  Contagem contagem;
  testing::RodaCenario(
      "DB server", [&](int rodada) { Rodada(rodada, contagem); },
      [&] {
        return testing::Numeros{{"server stops", contagem.paradas},
                                {"services failing while down", contagem.falharam},
                                {"services recovered", contagem.recuperados},
                                {"messages sent", contagem.enviadas},
                                {"sent twice", contagem.duplicadas}};
      });
}

}  // namespace
}  // namespace velkor
