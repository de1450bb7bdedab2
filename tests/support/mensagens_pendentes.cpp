/*
 * Loads pending WhatsApp messages into the database and checks what a test gateway received once
 * hosts have run. On the gateway side a message is counted by the message_custom_id in each
 * recorded JSON body. On the database side it is counted by the same id found in audited request
 * bodies that have a response row. ConfereMensagens compares both with WHATSAPP_MENSAGEM.
 */
#include "support/mensagens_pendentes.h"

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

namespace velkor::testing {
namespace {

// The message id of an audited body, -1 when it has none.
std::int64_t IdDoCorpo(const std::string& corpo) {
  const std::string marca = "\"message_custom_id\":\"";
  const auto at = corpo.find(marca);
  // atoll reads the digits after the opening quote and stops at the closing one, so a body with
  // "message_custom_id":"42" gives 42.
  return at == std::string::npos ? -1 : std::atoll(corpo.c_str() + at + marca.size());
}

}  // namespace

void InsereMensagensPendentes(Connection& dados, int quantas) {
  dados.Execute("UPDATE WHATSAPP_CONFIG SET API = 3, TOKEN = 'chave-teste', FONE = '556191234567'");
  for (int i = 0; i < quantas; ++i) {
    const auto id =
        dados.Select("SELECT GEN_ID(GEN_ID_WHATSAPPMSG,1) FROM RDB$DATABASE").Field(0).AsInteger();
    // DATAHORA is i − 2·quantas seconds from now: with quantas 3 that is −6, −5 and −4, all in the
    // past, oldest first.
    dados.Execute(
        "INSERT INTO WHATSAPP_MENSAGEM (ID_WHATSAPPMSG, ID_CONFIGWHATS, ID_EMITENTE, TIPO, "
        "DATAHORA, DE, PARA) VALUES (?, 1, 1, 0, DATEADD(? SECOND TO CURRENT_TIMESTAMP), "
        "'556191234567', '556281112222')",
        {id, i - 2 * quantas});
    dados.Execute("INSERT INTO WHATSAPP_TEXTO (ID_WHATSAPPMSG, TEXTO) VALUES (?, ?)",
                  {id, "mensagem " + std::to_string(i)});
  }
}

std::map<std::int64_t, int> EnviosPorMensagem(const HttpTestServer& gateway) {
  std::map<std::int64_t, int> envios;
  for (const auto& r : gateway.Requisicoes()) {
    // Exceptions are off, so a body that is not JSON parses to a non-object and is skipped.
    auto corpo = nlohmann::json::parse(r.Corpo, nullptr, false);
    if (corpo.is_object() && corpo.contains("message_custom_id"))
      ++envios[std::stoll(corpo["message_custom_id"].get<std::string>())];
  }
  return envios;
}

Envios ConfereMensagens(Connection& dados, const HttpTestServer& gateway, std::size_t esperadas) {
  const auto envios = EnviosPorMensagem(gateway);
  Dataset mensagens = dados.Select("SELECT ID_WHATSAPPMSG, ENVIADO FROM WHATSAPP_MENSAGEM");
  std::map<std::int64_t, int> registros;
  Dataset auditados = dados.Select(
      "SELECT c.TXT FROM API_REQUISICAO_CORPO c JOIN API_REQUISICAO_RESPOSTA r "
      "ON r.ID_APIREQUISICAO = c.ID_APIREQUISICAO");
  for (auditados.First(); !auditados.Eof(); auditados.Next())
    ++registros[IdDoCorpo(auditados.Field(0).AsString())];

  Envios contagem;
  EXPECT_EQ(mensagens.RecordCount(), esperadas);
  for (mensagens.First(); !mensagens.Eof(); mensagens.Next()) {
    const std::int64_t id = mensagens.Field(0).AsInteger();
    const auto enviada = envios.find(id);
    EXPECT_TRUE(enviada != envios.end()) << "message " << id << " never reached the gateway";
    EXPECT_EQ(mensagens.Field(1).AsInteger(), 1) << "message " << id << " not marked sent";
    // operator[] yields 0 for an id with no audit row, so that case fails as well.
    EXPECT_EQ(registros[id], 1) << "message " << id << ": committed sends in the audit rows";
    if (enviada == envios.end()) continue;
    ++contagem.enviadas;
    // A message is duplicated when the gateway received it more than once.
    if (enviada->second > 1) ++contagem.duplicadas;
  }
  return contagem;
}

}  // namespace velkor::testing
