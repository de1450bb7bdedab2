// Fetching a large file from a local HTTP server with BaixaArquivo, against the curl tool
// on the same address in the same run, and the process's peak memory before and after: the
// body goes to disk as it arrives, so the peak must not grow with the file. Run by
// scripts/bench.
//
//   download_bench [megabytes]     (default 200)

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/folders.h"
#include "net/download.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The file served, written once: a pattern that no transport could shortcut.
void CriaArquivo(const fs::path& caminho, std::size_t megabytes) {
  // One 1 MiB buffer is refilled for each megabyte, so writing a file of any size holds only this
  // much memory; byte i of megabyte m is the low byte of i*131 + m*7 (i=2, m=1 gives 269, stored
  // as 13), so consecutive megabytes differ.
  std::vector<char> bloco(1024 * 1024);
  std::ofstream out(caminho, std::ios::binary);
  for (std::size_t m = 0; m < megabytes; ++m) {
    for (std::size_t i = 0; i < bloco.size(); ++i) bloco[i] = static_cast<char>(i * 131 + m * 7);
    out.write(bloco.data(), static_cast<std::streamsize>(bloco.size()));
  }
  // Checked once after the loop: a failed write leaves the stream in a failed state, so a full
  // disk stops the run here instead of serving a short file.
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", caminho.c_str());
    std::exit(1);
  }
}

int PortaLivre() {
  // Binding to port 0 lets the kernel pick a free loopback port, which getsockname reads back; the
  // socket is then closed, so the port is only known free at this moment and the server binds it
  // itself.
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), n) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n) != 0) {
    std::perror("bind");
    std::exit(1);
  }
  ::close(s);
  return ntohs(a.sin_port);
}

// True when a TCP connection to the loopback port succeeds, taken as the sign that the server is
// listening.
bool Aceita(int porta) {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(porta));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(s);
  return ok;
}

// python3 -m http.server on 127.0.0.1 serving the folder; waits until it accepts.
pid_t IniciaServidor(const fs::path& pasta, int porta) {
  pid_t pid = ::fork();
  // In the child, execlp replaces the process with the server; the _exit(127) after it runs only
  // when python3 cannot be started, and skips the exit handlers and stdio flushing copied from the
  // parent.
  if (pid == 0) {
    const std::string p = std::to_string(porta), d = pasta.string();
    // Its banner and access lines stay out of the figures.
    static_cast<void>(std::freopen("/dev/null", "w", stdout));
    static_cast<void>(std::freopen("/dev/null", "w", stderr));
    ::execlp("python3", "python3", "-m", "http.server", p.c_str(), "--bind", "127.0.0.1",
             "--directory", d.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Polls up to 200 times at 50 ms, about ten seconds, then checks once more so a server that came
  // up on the last wait still counts.
  for (int i = 0; i < 200 && !Aceita(porta); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (!Aceita(porta)) {
    std::fprintf(stderr, "python3 -m http.server did not start\n");
    std::exit(1);
  }
  return pid;
}

// Peak resident memory of this process so far (VmHWM), in kB.
long PicoRssKb() {
  std::ifstream status("/proc/self/status");
  for (std::string linha; std::getline(status, linha);)
    if (linha.rfind("VmHWM:", 0) == 0) return std::atol(linha.c_str() + 6);
  return -1;
}

// Takes the samples by value so sorting leaves the caller's vector as it was; with 3 samples it
// returns the middle one.
double Mediana(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

template <typename F>
double Segundos(F&& f) {
  auto inicio = Clock::now();
  f();
  return std::chrono::duration<double>(Clock::now() - inicio).count();
}

}  // namespace

int main(int argc, char** argv) {
  // Megabytes come from the first argument; strtoul gives 0 for text that is not a number.
  const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 200;
  const fs::path raiz =
      fs::temp_directory_path() / ("velkor-download-bench-" + std::to_string(getpid()));
  fs::create_directories(raiz / "servido");
  fs::create_directories(raiz / "Exec" / "Temp" / "Download");
  velkor::DefinePastaExec((raiz / "Exec").string());
  velkor::DefineNomeExecutavel("VelkorServiceRDW");
  CriaArquivo(raiz / "servido" / "Zemor.zip", megabytes);
  const int porta = PortaLivre();
  const pid_t servidor = IniciaServidor(raiz / "servido", porta);
  const std::string url = "http://127.0.0.1:" + std::to_string(porta) + "/Zemor.zip";
  const std::string destino = (raiz / "Exec" / "Temp" / "Download" / "Zemor.zip").string();
  const std::string copiaCurl = (raiz / "curl.zip").string();

  velkor::OpcoesDownload opcoes;
  opcoes.httpPermitido = true;
  // Read before any download, so growth caused by the downloads shows as the difference from
  // picoDepois.
  const long picoAntes = PicoRssKb();
  std::vector<double> nosso, curl;
  int falhas = 0;
  // Three rounds alternate ours and curl so changes in the machine's load touch both; each failure
  // adds 1 to falhas, from a false return or a non-zero status from the shell.
  for (int rodada = 0; rodada < 3; ++rodada) {
    nosso.push_back(Segundos([&] { falhas += !velkor::BaixaArquivo(url, destino, opcoes); }));
    curl.push_back(Segundos(
        [&] { falhas += std::system(("curl -s -o " + copiaCurl + " " + url).c_str()) != 0; }));
  }
  const long picoDepois = PicoRssKb();
  // Only the last round's files are left to compare: ours must be exactly megabytes MiB (200 gives
  // 209715200 bytes) and curl's copy the same size.
  const bool iguais = fs::file_size(destino) == megabytes * 1024 * 1024 &&
                      fs::file_size(copiaCurl) == fs::file_size(destino);

  ::kill(servidor, SIGTERM);
  ::waitpid(servidor, nullptr, 0);
  // Removed before the verdict, so a failed run leaves no files behind.
  fs::remove_all(raiz);
  if (falhas || !iguais) {
    std::fprintf(stderr, "a download failed or the files differ in size\n");
    return 1;
  }
  // MB/s is megabytes over the median seconds; a ratio above 1 means BaixaArquivo was slower than
  // curl.
  const double a = Mediana(nosso), b = Mediana(curl);
  std::printf("file:                %zu MB from python3 -m http.server on 127.0.0.1\n", megabytes);
  std::printf("BaixaArquivo:        %.2f s (%.0f MB/s, median of 3)\n", a, megabytes / a);
  std::printf("curl -s -o:          %.2f s (%.0f MB/s, median of 3)\n", b, megabytes / b);
  std::printf("ratio:               %.2f  (target <= 1.1)\n", a / b);
  std::printf("peak RSS:            %ld kB before, %ld kB after (must not grow with the file)\n",
              picoAntes, picoDepois);
  return 0;
}
