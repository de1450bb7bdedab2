#pragma once
// A small real HTTP/1.1 server on 127.0.0.1 for tests: it listens on a free port, serves one
// connection at a time on its own thread, records every request (method, path, headers,
// body), lets its user see a body while it arrives, and answers as the test chooses (status,
// reason, body, delay, a trickled body).
// Every answer closes its connection; a client that hangs up ends the answer.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace velkor::testing {

struct RequisicaoRecebida {
  std::string Metodo, Caminho;
  std::vector<std::pair<std::string, std::string>> Cabecalhos;
  std::string Corpo;

  // The value of a header (name case-insensitive), empty when absent.
  std::string Cabecalho(const std::string& nome) const;
  bool TemCabecalho(const std::string& nome) const;
};

struct RespostaDeTeste {
  int Status = 200;
  std::string Motivo;  // empty: the usual reason phrase of the status
  std::string Corpo;
  std::string ContentType = "application/json";
  std::chrono::milliseconds Atraso{0};  // wait before answering
  // Above zero: the body goes one byte at a time, this far apart (a peer that trickles).
  std::chrono::milliseconds Gotejamento{0};
  // Above zero: after the first PausaApos bytes of the body the server stays silent this
  // long (a peer that stalls mid-body), then sends the rest.
  std::chrono::milliseconds Pausa{0};
  std::size_t PausaApos = 0;
  // No Content-Length: the body's size is known only when the connection closes.
  bool SemTamanho = false;
};

class HttpTestServer {
 public:
  HttpTestServer();
  ~HttpTestServer();
  HttpTestServer(const HttpTestServer&) = delete;
  HttpTestServer& operator=(const HttpTestServer&) = delete;

  int Porta() const { return porta_; }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(porta_); }

  // The same answer for every request from now on.
  void Responde(RespostaDeTeste resposta);
  // An answer chosen per request.
  void Responde(std::function<RespostaDeTeste(const RequisicaoRecebida&)> responder);

  // false: the requests are recorded without their bodies (a benchmark's large uploads).
  void GuardaCorpos(bool guarda) { guardaCorpos_ = guarda; }
  // Sees each request's body while it arrives: after every read, with all of it so far
  // (`inicio` on a request's first call). A server that works on a large body as it comes
  // in, or a test that acts midway through one.
  void AcompanhaCorpo(std::function<void(std::string_view corpo, bool inicio)> acompanha);

  std::vector<RequisicaoRecebida> Requisicoes() const;
  RequisicaoRecebida Ultima() const;  // the last request (empty when none)

  // A port on 127.0.0.1 where nothing listens: connecting is refused.
  static int PortaSemServidor();

 private:
  void Serve();
  void Atende(int conexao);
  // Waits as long as asked, or less when the server stops.
  void Espera(std::chrono::milliseconds tempo) const;

  int escuta_ = -1;
  int porta_ = 0;
  std::atomic<bool> parar_{false};
  std::atomic<bool> guardaCorpos_{true};
  mutable std::mutex mutex_;
  std::vector<RequisicaoRecebida> requisicoes_;
  std::function<RespostaDeTeste(const RequisicaoRecebida&)> responder_;
  std::function<void(std::string_view, bool)> acompanha_;
  std::thread thread_;
};

}  // namespace velkor::testing
