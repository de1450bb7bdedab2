// The WhatsApp service killed at random moments while it sends 200 pending messages to a
// gateway on 127.0.0.1: once it has run to the end, every message reached the gateway at
// least once and is marked sent, with exactly one committed send in its audit rows.

#include <gtest/gtest.h>

#include <iostream>
#include <thread>

#include "crash/crash_round.h"
#include "support/mensagens_pendentes.h"
#include "support/http_server.h"

namespace velkor {
namespace {

using namespace std::chrono_literals;
using testing::HostProcess;

// Number of pending messages inserted into the installation; both the final wait and
// ConfereMensagens compare against it.
constexpr int kMensagens = 200;
// Number of kills in each round before the last start, which is allowed to run until every message
// has reached the gateway.
constexpr int kQuedas = 3;

// Builds a demo installation whose WhatsApp service checks and runs every second and posts to the
// local gateway, with only that service enabled and kMensagens messages pending. Its ASSERTs
// return only from this helper, so the caller must check HasFatalFailure itself.
void PreparaInstalacao(HostProcess& host, const testing::HttpTestServer& gateway) {
  ASSERT_EQ(host.Run("init --demo"), 0) << host.Output();
  host.WriteConfigIni(
      "[ttaApiWhatsapp]\nTempoVerificacao=1\nTempoExecucao=1\n\n[INSTALACAO]\n"
      "WhatsGWUrl=" +
      gateway.Url() + "\n");
  auto dados = testing::DadosDoHost(host);
  testing::SoEsteServico(*dados, "Whatsapp");
  testing::InsereMensagensPendentes(*dados, kMensagens);
}

// Totals summed over every round; RodaCenario reports them when the scenario ends.
struct Contagem {
  long quedas = 0, antesDaUltima = 0, enviadas = 0, duplicadas = 0;
};

// The seed is printed and traced because it fixes every kill delay this round draws from Sorteio.
void Rodada(int rodada, Contagem& contagem) {
  const std::uint64_t semente = testing::SementeDaRodada(rodada);
  std::cout << "WhatsApp round " << rodada << " seed " << semente << std::endl;
  SCOPED_TRACE("WhatsApp round " + std::to_string(rodada) + " seed " + std::to_string(semente));
  testing::Sorteio sorteio(semente);
  testing::HttpTestServer gateway;
  gateway.Responde(testing::RespostaDeTeste{200, "", testing::kGatewayAceita});
  HostProcess host;
  PreparaInstalacao(host, gateway);
  // Ends the round when PreparaInstalacao hit a fatal assertion, since that assertion returned
  // only from the helper.
  if (::testing::Test::HasFatalFailure()) return;

  for (int i = 0; i < kQuedas; ++i) {
    ASSERT_TRUE(testing::IniciaHost(host)) << host.ExitStatus() << "\n" << host.Log();
    // Each kill comes at a seeded delay between 200 ms and 6 s after the start; MataHost fails
    // when the host had already exited on its own.
    ASSERT_TRUE(testing::MataHost(host, sorteio.Entre(200ms, 6000ms)))
        << "the host ended by itself\n"
        << host.Log();
    ++contagem.quedas;
  }
  // Messages the gateway got while the host was being killed, before the final, uninterrupted run.
  contagem.antesDaUltima += long(testing::EnviosPorMensagem(gateway).size());
  ASSERT_TRUE(testing::IniciaHost(host)) << host.ExitStatus() << "\n" << host.Log();
  // Polls every 100 ms, for at most 1800 polls (180 s), until the gateway has seen every message
  // at least once; the host is stopped either way.
  for (int i = 0; i < 1800 && testing::EnviosPorMensagem(gateway).size() < std::size_t(kMensagens);
       ++i)
    std::this_thread::sleep_for(100ms);
  EXPECT_EQ(host.Stop(), 0);

  // Checks the messages against the host's database and the gateway, and returns the counts of
  // sent and duplicated messages added to the totals.
  const testing::Envios envios =
      testing::ConfereMensagens(*testing::DadosDoHost(host), gateway, kMensagens);
  contagem.enviadas += envios.enviadas;
  contagem.duplicadas += envios.duplicadas;
}

TEST(WhatsappCrash, EveryPendingMessageIsSentAndMarkedOnceAfterKills) {
  Contagem contagem;
  testing::RodaCenario(
      "WhatsApp", [&](int rodada) { Rodada(rodada, contagem); },
      [&] {
        return testing::Numeros{{"kills", contagem.quedas},
                                {"sent before the last start", contagem.antesDaUltima},
                                {"messages sent", contagem.enviadas},
                                {"sent twice", contagem.duplicadas}};
      });
}

}  // namespace
}  // namespace velkor
