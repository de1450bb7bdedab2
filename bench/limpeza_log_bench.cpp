// Cost of the daily log cleanup on a log folder grown to many files: the files of other
// days and other names are deleted, the eight days kept stay. Run by scripts/bench.
//
//   limpeza_log_bench [files]     (default 10000)

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "arquivo/data_arquivo.h"
#include "common/clock.h"
#include "common/folders.h"
#include "session/session.h"

namespace {

namespace fs = std::filesystem;

void Cria(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0640);
  if (fd < 0 || ::write(fd, "linha\r\n", 7) != 7) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(1);
  }
  ::close(fd);
}

// Old daily logs of the host and the NF-e diagnostics, one name each, plus the days kept.
void Preenche(const std::string& pasta, std::size_t count) {
  const velkor::DateTime agora = velkor::Now();
  for (std::size_t i = 0; i < count; ++i) {
    velkor::DateTime dia = agora - std::chrono::hours(24) * (8 + int(i / 2));
    std::string data = velkor::FormatDateTime("yyyyMMdd", dia);
    Cria(pasta + (i % 2 ? "LogDFe_" + data + "_" + std::to_string(i) + "_.log"
                        : "VelkorServiceRDW" + data + ".log"));
  }
  for (int k = 0; k <= 7; ++k)
    Cria(pasta + "VelkorServiceRDW" +
         velkor::FormatDateTime("yyyyMMdd", agora - std::chrono::hours(24) * k) + ".log");
}

std::size_t Conta(const std::string& pasta) {
  return std::size_t(std::distance(fs::directory_iterator(pasta), fs::directory_iterator()));
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 10000;
  fs::path root = fs::temp_directory_path() / ("velkor-limpeza-bench-" + std::to_string(getpid()));
  fs::create_directories(root / "Exec" / "Log");
  velkor::DefinePastaExec((root / "Exec").string());
  velkor::DefineNomeExecutavel("VelkorServiceRDW");
  const std::string pasta = velkor::PastaExec() + "Log/";
  velkor::TDataSession session("VelkorBench");  // the cleanup needs no database

  std::vector<double> ms;
  for (int round = 0; round < 3; ++round) {
    Preenche(pasta, count);
    auto start = std::chrono::steady_clock::now();
    bool ok = velkor::TDataArquivo(session).ComandoExecutaLimpezaLog();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                     .count());
    if (!ok || Conta(pasta) != 8) {
      std::fprintf(stderr, "cleanup left %zu files instead of the 8 days kept\n", Conta(pasta));
      return 1;
    }
  }
  std::sort(ms.begin(), ms.end());
  std::printf("files deleted per run:    %zu (median of 3 runs)\n", count);
  std::printf("ComandoExecutaLimpezaLog: %.1f ms  (target < 1000 ms)\n", ms[1]);
  fs::remove_all(root);
  return 0;
}
