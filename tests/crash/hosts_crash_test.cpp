// Two computers' hosts on one Firebird server (over TCP on 127.0.0.1), both set as the
// central, with 200 pending WhatsApp messages: the first one started sends, the other waits.
// Either is killed with SIGKILL at random moments and started again; the one left alive takes
// over the central's work once the dead one's lease is over, and a restarted host finishes the
// rows it had begun, claiming each message before it sends. Once both have run to the end,
// every message reached the gateway and is marked sent with one committed send; a message sent
// twice can only be one a killed host had in flight, so there are never more than kills.

#include <gtest/gtest.h>

#include <array>
#include <iostream>
#include <sstream>

#include "crash/crash_round.h"
#include "support/credenciais.h"
#include "support/firebird_server.h"
#include "support/http_server.h"
#include "support/mensagens_pendentes.h"

namespace velkor {
namespace {

using namespace std::chrono_literals;
using testing::HostProcess;

constexpr int kMensagens = 200;
constexpr int kQuedas = 3;
constexpr const char* kSenha = testing::kSenhaDoBanco;
constexpr const char* kCodigos[] = {"CENTRAL1", "CENTRAL2"};

struct Contagem {
  long quedas = 0, quedasDoQueEnviava = 0, enviadas = 0, duplicadas = 0;
};

std::string ConfigIni(const testing::FirebirdServer& servidor,
                      const testing::HttpTestServer& gateway, const std::string& codigo) {
  std::ostringstream ini;
  ini << "[ttaApiWhatsapp]\nTempoVerificacao=1\nTempoExecucao=1\n\n[INSTALACAO]\nCentral=1\n"
      << "ReservaPrazo=10\nCodigoEquipamento=" << codigo << "\nWhatsGWUrl=" << gateway.Url()
      << "\n\n"
      << servidor.SecaoDados();
  return ini.str();
}

void Rodada(int rodada, Contagem& contagem) {
  const std::uint64_t semente = testing::SementeDaRodada(rodada);
  std::cout << "Two hosts round " << rodada << " seed " << semente << std::endl;
  SCOPED_TRACE("Two hosts round " + std::to_string(rodada) + " seed " + std::to_string(semente));
  testing::Sorteio sorteio(semente);
  testing::FirebirdServer servidor("SYSDBA", kSenha, true);
  ASSERT_TRUE(servidor.Available()) << servidor.Error();
  testing::HttpTestServer gateway;
  gateway.Responde(testing::RespostaDeTeste{200, "", testing::kGatewayAceita});
  Connection dados("ConTeste");
  servidor.Aponta(dados);
  testing::SoEsteServico(dados, "Whatsapp");
  testing::InsereMensagensPendentes(dados, kMensagens);

  std::array<HostProcess, 2> hosts;
  for (std::size_t i = 0; i < hosts.size(); ++i) {
    ASSERT_EQ(hosts[i].Run("init --demo"), 0) << hosts[i].Output();
    hosts[i].WriteConfigIni(ConfigIni(servidor, gateway, kCodigos[i]));
    ASSERT_TRUE(testing::IniciaHost(hosts[i])) << hosts[i].ExitStatus() << "\n" << hosts[i].Log();
  }

  long quedas = 0;
  for (int i = 0; i < kQuedas; ++i) {
    HostProcess& vitima = hosts[std::size_t(sorteio.Entre(0ms, 1ms).count())];
    const std::size_t antes = testing::EnviosPorMensagem(gateway).size();
    ASSERT_TRUE(testing::MataHost(vitima, sorteio.Entre(300ms, 8000ms)))
        << "the host ended by itself\n"
        << vitima.Log();
    ++quedas;
    if (testing::EnviosPorMensagem(gateway).size() > antes) ++contagem.quedasDoQueEnviava;
    ASSERT_TRUE(testing::IniciaHost(vitima)) << vitima.ExitStatus() << "\n" << vitima.Log();
  }
  contagem.quedas += quedas;

  const bool todas = testing::EsperaComHost(hosts[0], 300s, [&] {
    return hosts[1].WaitForExit(0ms) != -2 ||
           testing::EnviosPorMensagem(gateway).size() == std::size_t(kMensagens);
  });
  for (HostProcess& host : hosts)
    ASSERT_TRUE(host.Running() && host.WaitForExit(0ms) == -2) << "a host ended by itself\n"
                                                               << host.Log();
  EXPECT_TRUE(todas) << testing::EnviosPorMensagem(gateway).size() << " messages sent";
  for (HostProcess& host : hosts) EXPECT_EQ(host.Stop(), 0);

  const testing::Envios envios = testing::ConfereMensagens(dados, gateway, kMensagens);
  EXPECT_LE(envios.duplicadas, quedas) << "a message sent twice that no kill interrupted";
  contagem.enviadas += envios.enviadas;
  contagem.duplicadas += envios.duplicadas;
}

TEST(DoisHostsCrash, EveryMessageIsSentByOneHostOrTheOtherAfterKillsOfEither) {
  Contagem contagem;
  testing::RodaCenario(
      "Two hosts", [&](int rodada) { Rodada(rodada, contagem); },
      [&] {
        return testing::Numeros{{"kills", contagem.quedas},
                                {"kills while messages went out", contagem.quedasDoQueEnviava},
                                {"messages sent", contagem.enviadas},
                                {"sent twice", contagem.duplicadas}};
      });
}

}  // namespace
}  // namespace velkor
