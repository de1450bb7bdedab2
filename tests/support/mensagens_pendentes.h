#pragma once
// WhatsApp messages pending for a gateway on 127.0.0.1, as the crash scenarios and the tests
// of several hosts load them, and what the gateway and the database show of them once the
// hosts have run.

#include <cstddef>
#include <cstdint>
#include <map>

#include "db/connection.h"
#include "support/http_server.h"

namespace velkor::testing {

// What the gateway answers to a message it accepts.
inline constexpr const char* kGatewayAceita = R"({"result":"success","result_message":"ok"})";

// The WhatsApp configuration on the gateway's API, and `quantas` messages pending since
// before now. Needs the demo data (company, configuration row 1).
void InsereMensagensPendentes(Connection& dados, int quantas);

// The message id each request to the gateway carried, and how many times.
std::map<std::int64_t, int> EnviosPorMensagem(const HttpTestServer& gateway);

struct Envios {
  long enviadas = 0, duplicadas = 0;
};
// Every message of the database is marked sent, reached the gateway, and has exactly one
// committed send in its audit rows (each a test failure otherwise); there are `esperadas`.
Envios ConfereMensagens(Connection& dados, const HttpTestServer& gateway, std::size_t esperadas);

}  // namespace velkor::testing
