// Cost of the pending-message run per message: 500 recorded text messages sent through a
// WhatsApp gateway on 127.0.0.1 (a small HTTP responder in this process that accepts every
// request). The run pauses 100 ms after each sent message by design; that pause is taken
// out of the figure. The database has forced writes on, as an installation has.
//
//   whatsapp_bench [messages]     (default 500)

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "common/folders.h"
#include "data/instalacao.h"
#include "db/connection.h"
#include "messaging/whatsapp.h"
#include "session/session.h"

namespace {

// A set-up step that did not happen would make the figures meaningless.
void Require(bool ok, const char* step) {
  if (ok) return;
  std::fprintf(stderr, "%s failed\n", step);
  std::exit(1);
}

// The gateway: reads one request per connection (headers and Content-Length body), answers
// that it was accepted and closes, as the client opens a new connection per request.
class Gateway {
 public:
  Gateway() {
    escuta_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(escuta_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(escuta_, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
        ::listen(escuta_, 64) != 0) {
      std::perror("gateway");
      std::exit(2);
    }
    porta_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~Gateway() {
    parar_ = true;
    thread_.join();
    ::close(escuta_);
  }
  int Porta() const { return porta_; }
  int Recebidas() const { return recebidas_; }

 private:
  void Serve() {
    while (!parar_) {
      pollfd p{escuta_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      int conexao = ::accept4(escuta_, nullptr, nullptr, SOCK_CLOEXEC);
      if (conexao < 0) continue;
      if (LeRequisicao(conexao)) {
        static const std::string corpo = R"({"result":"success","result_message":"queued"})";
        std::string resposta = "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Type: "
                               "application/json\r\nContent-Length: " +
                               std::to_string(corpo.size()) + "\r\n\r\n" + corpo;
        (void)!::send(conexao, resposta.data(), resposta.size(), MSG_NOSIGNAL);
        ++recebidas_;
      }
      ::close(conexao);
    }
  }
  static bool LeRequisicao(int conexao) {
    std::string dados;
    char buffer[8192];
    std::size_t fim = std::string::npos, tamanho = 0;
    while (fim == std::string::npos || dados.size() < fim + 4 + tamanho) {
      // Acknowledge at once: the client writes headers and body separately, and a delayed
      // acknowledgement would hold its second write back by tens of milliseconds.
      int um = 1;
      ::setsockopt(conexao, IPPROTO_TCP, TCP_QUICKACK, &um, sizeof um);
      ssize_t n = ::recv(conexao, buffer, sizeof buffer, 0);
      if (n <= 0) return false;
      dados.append(buffer, static_cast<std::size_t>(n));
      if (fim == std::string::npos && (fim = dados.find("\r\n\r\n")) != std::string::npos) {
        std::size_t at = dados.find("Content-Length:");
        if (at == std::string::npos) at = dados.find("content-length:");
        if (at != std::string::npos && at < fim) tamanho = std::stoul(dados.substr(at + 15));
      }
    }
    return true;
  }

  int escuta_ = -1, porta_ = 0;
  std::atomic<bool> parar_{false};
  std::atomic<int> recebidas_{0};
  std::thread thread_;
};

}  // namespace

int main(int argc, char** argv) {
  const int mensagens = argc > 1 ? std::atoi(argv[1]) : 500;
  constexpr double kPausaMs = 100.0;
  namespace fs = std::filesystem;

  Gateway gateway;
  const int porta = gateway.Porta();

  fs::path root = fs::temp_directory_path() / ("velkor-whatsapp-bench-" + std::to_string(getpid()));
  fs::create_directories(root / "Exec");
  velkor::DefinePastaExec((root / "Exec").string());
  velkor::DefineNomeExecutavel("VelkorServiceRDW");
  std::ofstream((root / "Exec" / "Config.ini").string())
      << "[INSTALACAO]\r\nWhatsGWUrl=http://127.0.0.1:" << porta << "\r\n";
  velkor::CriaInstalacao(true);

  {
    velkor::Connection db("ConBench");
    db.Params().Database = velkor::PastaBase() + "DADOS.FDB";
    db.Execute("UPDATE WHATSAPP_CONFIG SET API = 3, TOKEN = 'chave-bench'");
  }

  velkor::TDataSession session("VelkorWhatsapp");
  Require(session.SessionStart(), "SessionStart");
  {
    velkor::TDataWhatsapp whatsapp(session);
    for (int i = 0; i < mensagens; ++i)
      Require(whatsapp.WhatsappGravaMensagem("Mensagem de teste " + std::to_string(i) + " 😀",
                                             "62981112222"),
              "WhatsappGravaMensagem");
  }

  velkor::TDataWhatsapp whatsapp(session);
  const auto antes = session.ConDADOS().StatementsSent();
  const auto inicio = std::chrono::steady_clock::now();
  Require(whatsapp.ComandoEnviaMensagensPendentes(false), "ComandoEnviaMensagensPendentes");
  const double totalMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - inicio).count();
  const auto comandos = session.ConDADOS().StatementsSent() - antes;
  session.SessionStop();

  const int recebidas = gateway.Recebidas();
  const double semPausas = totalMs - mensagens * kPausaMs;
  std::printf("Pending-message run, %d text messages, local gateway\n", mensagens);
  std::printf("  gateway requests received: %d\n", recebidas);
  std::printf("  run time %.0f ms, minus %d x 100 ms pauses: %.0f ms\n", totalMs, mensagens, semPausas);
  std::printf("  per message: %.2f ms (target under 5 ms)\n", semPausas / mensagens);
  // Queries share the connection's reading transaction; a message's writes (audit rows and
  // the "sent" mark) commit together, one transaction per message.
  std::printf("  statements per message: %.1f\n", double(comandos) / mensagens);
  fs::remove_all(root);
  return recebidas == mensagens ? 0 : 1;
}
