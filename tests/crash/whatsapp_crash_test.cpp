// The WhatsApp service killed at random moments while it sends 200 pending messages to a
// gateway on 127.0.0.1: once it has run to the end, every message reached the gateway at
// least once and is marked sent, with exactly one committed send in its audit rows.

#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "crash/crash_round.h"
#include "support/http_server.h"

namespace velkor {
namespace {

using namespace std::chrono_literals;
using testing::HostProcess;

constexpr int kMensagens = 200;
constexpr int kQuedas = 3;
constexpr const char* kAceito = R"({"result":"success","result_message":"ok"})";

// The message id each request carried.
std::map<std::int64_t, int> EnviosPorMensagem(const testing::HttpTestServer& gateway) {
  std::map<std::int64_t, int> envios;
  for (const auto& r : gateway.Requisicoes()) {
    auto corpo = nlohmann::json::parse(r.Corpo, nullptr, false);
    if (corpo.is_object() && corpo.contains("message_custom_id"))
      ++envios[std::stoll(corpo["message_custom_id"].get<std::string>())];
  }
  return envios;
}

// The message id of an audited body, -1 when it has none.
std::int64_t IdDoCorpo(const std::string& corpo) {
  const std::string marca = "\"message_custom_id\":\"";
  const auto at = corpo.find(marca);
  return at == std::string::npos ? -1 : std::atoll(corpo.c_str() + at + marca.size());
}

void PreparaInstalacao(HostProcess& host, const testing::HttpTestServer& gateway) {
  ASSERT_EQ(host.Run("init --demo"), 0) << host.Output();
  host.WriteConfigIni(
      "[ttaApiWhatsapp]\nTempoVerificacao=1\nTempoExecucao=1\n\n[INSTALACAO]\n"
      "WhatsGWUrl=" +
      gateway.Url() + "\n");
  auto dados = testing::DadosDoHost(host);
  testing::SoEsteServico(*dados, "Whatsapp");
  dados->Execute(
      "UPDATE WHATSAPP_CONFIG SET API = 3, TOKEN = 'chave-teste', FONE = '556191234567'");
  for (int i = 0; i < kMensagens; ++i) {
    const auto id =
        dados->Select("SELECT GEN_ID(GEN_ID_WHATSAPPMSG,1) FROM RDB$DATABASE").Field(0).AsInteger();
    dados->Execute(
        "INSERT INTO WHATSAPP_MENSAGEM (ID_WHATSAPPMSG, ID_CONFIGWHATS, ID_EMITENTE, TIPO, "
        "DATAHORA, DE, PARA) VALUES (?, 1, 1, 0, DATEADD(? SECOND TO CURRENT_TIMESTAMP), "
        "'556191234567', '556281112222')",
        {id, i - 2 * kMensagens});
    dados->Execute("INSERT INTO WHATSAPP_TEXTO (ID_WHATSAPPMSG, TEXTO) VALUES (?, ?)",
                   {id, "mensagem " + std::to_string(i)});
  }
}

struct Contagem {
  long rodadas = 0, quedas = 0, antesDaUltima = 0, enviadas = 0, duplicadas = 0;
};

void Rodada(int rodada, Contagem& contagem) {
  const std::uint64_t semente = testing::SementeDaRodada(rodada);
  std::cout << "WhatsApp round " << rodada << " seed " << semente << std::endl;
  SCOPED_TRACE("WhatsApp round " + std::to_string(rodada) + " seed " + std::to_string(semente));
  testing::Sorteio sorteio(semente);
  testing::HttpTestServer gateway;
  gateway.Responde(testing::RespostaDeTeste{200, "", kAceito});
  HostProcess host;
  PreparaInstalacao(host, gateway);
  if (::testing::Test::HasFatalFailure()) return;

  for (int i = 0; i < kQuedas; ++i) {
    ASSERT_TRUE(testing::IniciaHost(host)) << host.ExitStatus() << "\n" << host.Log();
    ASSERT_TRUE(testing::MataHost(host, sorteio.Entre(200ms, 6000ms)))
        << "the host ended by itself\n"
        << host.Log();
    ++contagem.quedas;
  }
  contagem.antesDaUltima += long(EnviosPorMensagem(gateway).size());
  ASSERT_TRUE(testing::IniciaHost(host)) << host.ExitStatus() << "\n" << host.Log();
  for (int i = 0; i < 1800 && EnviosPorMensagem(gateway).size() < std::size_t(kMensagens); ++i)
    std::this_thread::sleep_for(100ms);
  EXPECT_EQ(host.Stop(), 0);

  const auto envios = EnviosPorMensagem(gateway);
  auto dados = testing::DadosDoHost(host);
  Dataset mensagens = dados->Select("SELECT ID_WHATSAPPMSG, ENVIADO FROM WHATSAPP_MENSAGEM");
  std::map<std::int64_t, int> registros;
  Dataset auditados = dados->Select(
      "SELECT c.TXT FROM API_REQUISICAO_CORPO c JOIN API_REQUISICAO_RESPOSTA r "
      "ON r.ID_APIREQUISICAO = c.ID_APIREQUISICAO");
  for (auditados.First(); !auditados.Eof(); auditados.Next())
    ++registros[IdDoCorpo(auditados.Field(0).AsString())];

  EXPECT_EQ(mensagens.RecordCount(), std::size_t(kMensagens));
  for (mensagens.First(); !mensagens.Eof(); mensagens.Next()) {
    const std::int64_t id = mensagens.Field(0).AsInteger();
    const auto enviada = envios.find(id);
    EXPECT_TRUE(enviada != envios.end()) << "message " << id << " never reached the gateway";
    EXPECT_EQ(mensagens.Field(1).AsInteger(), 1) << "message " << id << " not marked sent";
    EXPECT_EQ(registros[id], 1) << "message " << id << ": committed sends in the audit rows";
    if (enviada == envios.end()) continue;
    ++contagem.enviadas;
    if (enviada->second > 1) ++contagem.duplicadas;
  }
}

TEST(WhatsappCrash, EveryPendingMessageIsSentAndMarkedOnceAfterKills) {
  Contagem contagem;
  for (int rodada = 1; rodada <= testing::RodadasDeQueda() && !HasFailure(); ++rodada) {
    Rodada(rodada, contagem);
    ++contagem.rodadas;
  }
  testing::Resume("WhatsApp", {{"rounds", contagem.rodadas},
                               {"kills", contagem.quedas},
                               {"sent before the last start", contagem.antesDaUltima},
                               {"messages sent", contagem.enviadas},
                               {"sent twice", contagem.duplicadas}});
}

}  // namespace
}  // namespace velkor
