// The cloud upload of a backup archive of at least 200 MB in volumes, against its floor in
// the same run, to the test suite's central backup server on 127.0.0.1 (run in a child
// process of its own, so that its memory is not this process's):
//   floor: zip -s of the archive into volumes (what the archiver costs anyway), then one
//          plain HTTP POST with curl per volume
//   ours:  every call of EnviaBackupNuvemParticionado the chain of schedule rows would
//          make (repack, split, each volume read, sent as Base64 in the event's JSON)
// Each is timed `rounds` times (default 2), alternating; the best of each is reported with
// the ratio (target at most 1.3). The peak resident memory of this process (which runs our
// chain) is reported against one volume's size (target under 4 times), and so is its
// growth over what the process held before the first upload (the Firebird engine). The
// server checks the last upload's volumes with 7zz. Run by scripts/bench.
//
//   upload_bench [archive MB] [volume MB] [rounds]     (default 210 10 2)

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "backup/velkor_backup_rdw.h"
#include "common/files.h"
#include "common/folders.h"
#include "common/run_program.h"
#include "data/instalacao.h"
#include "session/parametro.h"
#include "session/session.h"
#include "support/central_backup_server.h"
#include "zip/create.h"

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

void Require(bool ok, const std::string& step) {
  if (ok) return;
  std::fprintf(stderr, "%s failed\n", step.c_str());
  std::exit(1);
}

long StatusKb(const char* campo) {
  std::ifstream status("/proc/self/status");
  for (std::string linha; std::getline(status, linha);)
    if (linha.rfind(campo, 0) == 0) return std::atol(linha.c_str() + std::string(campo).size());
  return -1;
}

template <typename F>
double Segundos(F&& f) {
  auto inicio = Clock::now();
  f();
  return std::chrono::duration<double>(Clock::now() - inicio).count();
}

// DADOS.FBK of random bytes (a database that no archiver packs: the archive is as large as
// the file), archived by the backup's own ZIP writer.
void CriaArquivo(const fs::path& pasta, const fs::path& arquivo, std::size_t megabytes) {
  fs::create_directories(pasta);
  std::mt19937_64 random(20261213);
  std::vector<std::uint64_t> bloco(1 << 17);  // 1 MiB
  std::ofstream out(pasta / "DADOS.FBK", std::ios::binary);
  for (std::size_t m = 0; m < megabytes; ++m) {
    for (auto& v : bloco) v = random();
    out.write(reinterpret_cast<const char*>(bloco.data()), std::streamsize(bloco.size() * 8));
  }
  out.close();
  Require(out.good(), "writing DADOS.FBK");
  Require(velkor::CriaZipDaPasta(pasta.string() + "/", arquivo.string()), "CriaZipDaPasta");
  fs::remove_all(pasta);
}

// The server in a child process: it tells its port and folder through `saida`, serves until
// `entrada` closes, and removes its folders on the way out.
pid_t IniciaServidor(int& porta, std::string& pasta, int& fimDoServidor) {
  int paraPai[2], paraFilho[2];
  Require(::pipe(paraPai) == 0 && ::pipe(paraFilho) == 0, "pipe");
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(paraPai[0]);
    ::close(paraFilho[1]);
    {
      velkor::testing::CentralBackupServer servidor;
      servidor.GuardaCorpos(false);
      const std::string texto = std::to_string(servidor.Porta()) + " " + servidor.Pasta() + "\n";
      Require(::write(paraPai[1], texto.data(), texto.size()) == ssize_t(texto.size()), "write");
      char c;
      while (::read(paraFilho[0], &c, 1) > 0) {
      }
    }
    ::_exit(0);
  }
  ::close(paraPai[1]);
  ::close(paraFilho[0]);
  std::string texto;
  char c;
  while (::read(paraPai[0], &c, 1) == 1 && c != '\n') texto += c;
  ::close(paraPai[0]);
  const auto blank = texto.find(' ');
  Require(blank != std::string::npos, "server start");
  porta = std::atoi(texto.substr(0, blank).c_str());
  pasta = texto.substr(blank + 1);
  fimDoServidor = paraFilho[1];
  return pid;
}

int Shell(const std::string& comando) { return std::system(comando.c_str()); }

// Seconds per phase of our chain, from the log's progress lines ("-Envio de X: N bytes em
// S s;"), by the phase's first word, averaged over the rounds.
std::map<std::string, double> FasesDoLog(int rounds) {
  std::map<std::string, double> fases;
  for (const auto& entrada : fs::directory_iterator(velkor::PastaExec() + "Log")) {
    std::ifstream log(entrada.path());
    for (std::string linha; std::getline(log, linha);) {
      const auto em = linha.find(" bytes em ");
      const auto traco = linha.find(": -");
      if (em == std::string::npos || traco == std::string::npos) continue;
      const std::string fase = linha.substr(traco + 3, linha.find(' ', traco + 3) - traco - 3);
      fases[fase] += std::atof(linha.c_str() + em + 10) / rounds;
    }
  }
  return fases;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 210;
  const std::size_t volumeMB = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 10;
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 2;

  int porta = 0, fimDoServidor = -1;
  std::string pastaServidor;
  const pid_t servidor = IniciaServidor(porta, pastaServidor, fimDoServidor);

  const fs::path raiz =
      fs::temp_directory_path() / ("velkor-upload-bench-" + std::to_string(getpid()));
  const fs::path home = raiz / "home";
  const fs::path backups = home / "Documents" / "Backup";
  fs::create_directories(raiz / "Exec");
  fs::create_directories(backups);
  ::setenv("HOME", home.c_str(), 1);
  velkor::DefinePastaExec((raiz / "Exec").string());
  velkor::DefineNomeExecutavel("VelkorServiceRDW");
  {
    std::ofstream ini(raiz / "Exec" / "Config.ini");
    ini << "[INSTALACAO]\nCentralHost=127.0.0.1\n";
  }
  const fs::path arquivo = backups / "Semanal.zip";
  CriaArquivo(raiz / "trabalho", arquivo, megabytes);
  const std::int64_t tamanho = velkor::TamanhoArquivo(arquivo.string());

  velkor::CriaInstalacao(false);
  velkor::TDataSession session("VelkorBench");
  Require(session.SessionStart(), "SessionStart");
  Require(session.Parametros().GravaParametro("VelkorBackupRdwPorta", porta), "port");
  Require(session.Parametros().GravaParametro("BackupNuvemTamanho", int(volumeMB)), "volume size");
  const long rssAntes = StatusKb("VmRSS:");

  // Our chain: the first call with the archive, then one call per volume row (each call
  // writes the next volume's row, as the service does).
  int volumes = 0;
  auto nossa = [&] {
    volumes = 0;
    std::string proximo = arquivo.string();
    while (!proximo.empty()) {
      const std::string atual = proximo;
      velkor::TDataVelkorBackupRDW nuvem(session);
      Require(nuvem.EnviaBackupNuvemParticionado(atual), "EnviaBackupNuvemParticionado " + atual);
      proximo = nuvem.ProximoVolume();
      ++volumes;
    }
  };
  // The floor: zip -s of the archive, then curl per volume.
  const fs::path piso = raiz / "piso";
  const std::string url = "http://127.0.0.1:" + std::to_string(porta) + "/bruto/";
  auto chao = [&] {
    fs::remove_all(piso);
    fs::create_directories(piso);
    Require(Shell("/usr/bin/zip -q -nw -j -s " + std::to_string(volumeMB * 1024) + "k '" +
                  (piso / "SemanalP.zip").string() + "' '" + arquivo.string() + "'") == 0,
            "zip -s");
    for (const auto& entrada : fs::directory_iterator(piso))
      Require(Shell("curl -s -o /dev/null -H 'Expect:' --data-binary '@" + entrada.path().string() +
                    "' " + url + "piso-" + entrada.path().filename().string()) == 0,
              "curl");
  };

  std::vector<double> nosso, piso_;
  for (int r = 0; r < rounds; ++r) {
    nosso.push_back(Segundos(nossa));
    piso_.push_back(Segundos(chao));
  }
  const long pico = StatusKb("VmHWM:");
  session.SessionStop();
  const std::map<std::string, double> fases = FasesDoLog(rounds);

  const int teste = Shell("cd '" + pastaServidor + "' && 7zz t SemanalP.zip > /dev/null 2>&1");
  ::close(fimDoServidor);
  ::waitpid(servidor, nullptr, 0);
  fs::remove_all(raiz);
  Require(teste == 0, "7zz t of the volumes the server stored");

  const double a = *std::min_element(nosso.begin(), nosso.end());
  const double b = *std::min_element(piso_.begin(), piso_.end());
  const double volumeKb = double(volumeMB) * 1024;
  std::printf("archive:             %.1f MB (DADOS.FBK of random bytes), volumes of %zu MB: %d\n",
              double(tamanho) / (1 << 20), volumeMB, volumes);
  std::printf("ours (whole chain):  %.2f s (best of %d)\n", a, rounds);
  for (const auto& [fase, segundos] : fases)
    std::printf("  %-18s %.1f s (log lines, mean of the rounds)\n", fase.c_str(), segundos);
  std::printf("floor (zip -s+curl): %.2f s (best of %d)\n", b, rounds);
  std::printf("ratio:               %.2f  (target <= 1.3)\n", a / b);
  std::printf("peak RSS:            %ld kB = %.2f volumes (target < 4)\n", pico, pico / volumeKb);
  std::printf("RSS before upload:   %ld kB; growth to the peak %ld kB = %.2f volumes\n", rssAntes,
              pico - rssAntes, (pico - rssAntes) / volumeKb);
  return 0;
}
