/*
 * Runs a small HTTP/1.1 server on the loopback address, on its own thread. The constructor binds a
 * port the system picks, listens and starts Serve. Serve polls the listening socket every 50 ms,
 * accepts one connection at a time and hands it to Atende. Atende reads the head and a
 * Content-Length body, records the request, asks the responder for an answer and writes it, with
 * an optional delay, pause or trickle. mutex_ guards the recorded requests and both callbacks,
 * which Atende copies under the lock and calls outside it; parar_, set by the destructor, ends the
 * loop and cuts every wait short.
 */
#include "support/http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

namespace velkor::testing {
namespace {

// Lengths must agree before any byte is compared. The unsigned char cast keeps bytes above 127 out
// of tolower's undefined negative range, so "content-length" matches "Content-Length".
bool MesmoNome(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Used when an answer leaves Motivo empty; any code not listed gives "Status", so 418 yields the
// line "HTTP/1.1 418 Status".
std::string MotivoPadrao(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 204:
      return "No Content";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}

// Binds a listening socket to 127.0.0.1 on a port the system picks.
int Escuta(int& porta) {
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) throw std::runtime_error("socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port; getsockname then reads back the one it chose.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(s);
    throw std::runtime_error("bind");
  }
  porta = ntohs(addr.sin_port);
  return s;
}

// Reads until the connection has delivered what `pronto` wants or closes; false on close.
template <typename Pronto>
bool LeAte(int conexao, std::string& dados, Pronto pronto) {
  // Bytes are appended, so what an earlier call already read stays in dados; pronto is checked
  // before the first recv, so data already in hand can satisfy it without reading.
  std::vector<char> buffer(256 * 1024);
  while (!pronto()) {
    ssize_t n = ::recv(conexao, buffer.data(), buffer.size(), 0);
    // 0 is an orderly close by the peer and a negative value an error; both end the read with
    // false.
    if (n <= 0) return false;
    dados.append(buffer.data(), static_cast<std::size_t>(n));
  }
  return true;
}

// False when the client gave up (a time-out or size-limit test).
bool EnviaTudo(int conexao, std::string_view dados) {
  for (std::size_t at = 0; at < dados.size();) {
    // MSG_NOSIGNAL makes a send to a peer that hung up fail with an error instead of raising
    // SIGPIPE, which would end the test process; the loop resends what is left after a partial
    // write.
    ssize_t n = ::send(conexao, dados.data() + at, dados.size() - at, MSG_NOSIGNAL);
    if (n <= 0) return false;
    at += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

// The first matching header wins, so later repeats of a name are not returned.
std::string RequisicaoRecebida::Cabecalho(const std::string& nome) const {
  for (const auto& [n, v] : Cabecalhos)
    if (MesmoNome(n, nome)) return v;
  return {};
}

bool RequisicaoRecebida::TemCabecalho(const std::string& nome) const {
  return std::any_of(Cabecalhos.begin(), Cabecalhos.end(),
                     [&](const auto& h) { return MesmoNome(h.first, nome); });
}

HttpTestServer::HttpTestServer() {
  escuta_ = Escuta(porta_);
  if (::listen(escuta_, 16) != 0) {
    ::close(escuta_);
    throw std::runtime_error("listen");
  }
  // Installed before the thread starts, so Serve always finds a callable responder.
  responder_ = [](const RequisicaoRecebida&) { return RespostaDeTeste{}; };
  // Started last, once socket and responder are ready; the thread keeps this, so the object must
  // stay where it is.
  thread_ = std::thread([this] { Serve(); });
}

HttpTestServer::~HttpTestServer() {
  // Set before join so the 50 ms poll and any Espera notice it; the listening socket is closed
  // only once the thread can no longer poll it.
  parar_ = true;
  thread_.join();
  ::close(escuta_);
}

void HttpTestServer::Responde(RespostaDeTeste resposta) {
  Responde([resposta](const RequisicaoRecebida&) { return resposta; });
}

void HttpTestServer::Responde(std::function<RespostaDeTeste(const RequisicaoRecebida&)> responder) {
  std::lock_guard<std::mutex> lock(mutex_);
  responder_ = std::move(responder);
}

std::vector<RequisicaoRecebida> HttpTestServer::Requisicoes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requisicoes_;
}

RequisicaoRecebida HttpTestServer::Ultima() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requisicoes_.empty() ? RequisicaoRecebida{} : requisicoes_.back();
}

void HttpTestServer::AcompanhaCorpo(
    std::function<void(std::string_view corpo, bool inicio)> acompanha) {
  std::lock_guard<std::mutex> lock(mutex_);
  acompanha_ = std::move(acompanha);
}

int HttpTestServer::PortaSemServidor() {
  int porta = 0;
  ::close(Escuta(porta));  // bound, never listened, closed: nothing answers there
  return porta;
}

void HttpTestServer::Serve() {
  while (!parar_) {
    pollfd p{escuta_, POLLIN, 0};
    // A timeout or poll error loops back to recheck parar_, which bounds how long a stop waits.
    if (::poll(&p, 1, 50) <= 0) continue;
    int conexao = ::accept4(escuta_, nullptr, nullptr, SOCK_CLOEXEC);
    if (conexao < 0) continue;
    // The next accept happens only after this answer is done and the socket closed.
    Atende(conexao);
    ::close(conexao);
  }
}

void HttpTestServer::Atende(int conexao) {
  std::string dados;
  std::size_t fim = std::string::npos;
  if (!LeAte(conexao, dados, [&] { return (fim = dados.find("\r\n\r\n")) != std::string::npos; }))
    return;

  RequisicaoRecebida req;
  std::size_t linha = dados.find("\r\n");
  std::string primeira = dados.substr(0, linha);
  // The method runs to the first space and the path lies between the first and last spaces: "POST
  // /v1/x HTTP/1.1" gives POST and /v1/x.
  std::size_t a = primeira.find(' '), b = primeira.rfind(' ');
  req.Metodo = primeira.substr(0, a);
  req.Caminho = primeira.substr(a + 1, b - a - 1);
  // Each head line splits at its first colon, leading spaces dropped from the value; a line
  // without a colon becomes a name with an empty value.
  for (std::size_t at = linha + 2; at < fim;) {
    std::size_t next = dados.find("\r\n", at);
    std::string h = dados.substr(at, next - at);
    std::size_t colon = h.find(':');
    std::string valor = colon == std::string::npos ? "" : h.substr(colon + 1);
    valor.erase(0, valor.find_first_not_of(' '));
    req.Cabecalhos.emplace_back(h.substr(0, colon), valor);
    at = next + 2;
  }
  std::size_t tamanho = 0;
  // Without Content-Length the body counts as empty; chunked bodies are not decoded.
  if (req.TemCabecalho("Content-Length")) tamanho = std::stoul(req.Cabecalho("Content-Length"));
  std::size_t inicio = fim + 4;
  dados.reserve(inicio + tamanho);
  std::function<void(std::string_view, bool)> acompanha;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Called outside the lock because the callback may call Requisicoes or other locking members,
    // and std::mutex is not recursive.
    acompanha = acompanha_;
  }
  bool primeiraVez = true;
  // LeAte calls this before its first read and after each one. The callback gets the body so far,
  // clipped to tamanho, with inicio true only on the first call: with 4 of 10 bytes in hand it
  // sees 4, then all 10.
  auto completo = [&] {
    if (acompanha)
      acompanha(std::string_view(dados).substr(inicio, tamanho), std::exchange(primeiraVez, false));
    return dados.size() >= inicio + tamanho;
  };
  if (!LeAte(conexao, dados, completo)) return;
  dados.erase(0, inicio);
  dados.resize(tamanho);
  req.Corpo = std::move(dados);

  std::function<RespostaDeTeste(const RequisicaoRecebida&)> responder;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Recorded before the answer goes out, so a test holding the response finds the request; with
    // GuardaCorpos(false) the body is dropped.
    requisicoes_.push_back(
        guardaCorpos_ ? req
                      : RequisicaoRecebida{req.Metodo, req.Caminho, req.Cabecalhos, std::string()});
    responder = responder_;
  }
  RespostaDeTeste resposta = responder(req);
  Espera(resposta.Atraso);

  // HEAD still gets Content-Type and the Content-Length its body would have; 204 and 304 get
  // neither.
  bool semCorpo = req.Metodo == "HEAD" || resposta.Status == 204 || resposta.Status == 304;
  std::string texto = "HTTP/1.1 " + std::to_string(resposta.Status) + " " +
                      (resposta.Motivo.empty() ? MotivoPadrao(resposta.Status) : resposta.Motivo) +
                      "\r\nConnection: close\r\n";
  if (resposta.Status != 204 && resposta.Status != 304) {
    texto += "Content-Type: " + resposta.ContentType + "\r\n";
    // Without a length, the client finds the body's end only when the connection closes.
    if (!resposta.SemTamanho)
      texto += "Content-Length: " + std::to_string(resposta.Corpo.size()) + "\r\n";
  }
  texto += "\r\n";
  if (!EnviaTudo(conexao, texto) || semCorpo) return;
  std::string_view corpo(resposta.Corpo);
  if (resposta.Pausa.count() > 0) {
    // PausaApos 100 with a 40-byte body sends all 40, pauses, then sends nothing more.
    const std::size_t antes = std::min(resposta.PausaApos, corpo.size());
    if (!EnviaTudo(conexao, corpo.substr(0, antes))) return;
    Espera(resposta.Pausa);
    corpo.remove_prefix(antes);
  }
  if (resposta.Gotejamento.count() <= 0) {
    static_cast<void>(EnviaTudo(conexao, corpo));  // a client that hung up ends it
    return;
  }
  // 5 bytes at 20 ms take about 100 ms, less if the server stops.
  for (std::size_t at = 0; at < corpo.size() && !parar_; ++at) {
    Espera(resposta.Gotejamento);
    if (!EnviaTudo(conexao, corpo.substr(at, 1))) return;
  }
}

void HttpTestServer::Espera(std::chrono::milliseconds tempo) const {
  // The 10 ms steps let a stop end any wait within about 10 ms.
  for (auto ate = std::chrono::steady_clock::now() + tempo;
       !parar_ && std::chrono::steady_clock::now() < ate;)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

}  // namespace velkor::testing
