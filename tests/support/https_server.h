#pragma once
// A real HTTPS server of the test's own on 127.0.0.1 (tests/support/https_server.py run by
// Python), with the server certificate of a TestPki and, when asked, requiring a client
// certificate issued by its CA. It records every request and answers from a queue of
// answers the test fills, then with its default answer. Started in the constructor
// (returns once it accepts connections), stopped in the destructor.

#include <sys/types.h>

#include <string>
#include <vector>

#include "support/http_server.h"
#include "support/pki_de_teste.h"
#include "support/temp_dir.h"

namespace velkor::testing {

class HttpsTestServer {
 public:
  HttpsTestServer(const TestPki& pki, bool exigeCertificadoCliente);
  ~HttpsTestServer();
  HttpsTestServer(const HttpsTestServer&) = delete;
  HttpsTestServer& operator=(const HttpsTestServer&) = delete;

  bool Available() const { return port_ > 0; }
  const std::string& Error() const { return error_; }
  std::string Url() const { return "https://127.0.0.1:" + std::to_string(port_); }

  // The answer for every request that finds the queue empty.
  void Responde(const RespostaDeTeste& resposta);
  // The answer for the next request (after those queued before).
  void Enfileira(const RespostaDeTeste& resposta);

  std::vector<RequisicaoRecebida> Requisicoes() const;
  // The subject common name of each request's client certificate, in order.
  std::vector<std::string> Clientes() const;

 private:
  std::string EscreveResposta(const RespostaDeTeste& resposta);

  TempDir dir_;
  pid_t pid_ = -1;
  int port_ = 0;
  int respostas_ = 0;
  std::string error_;
};

}  // namespace velkor::testing
