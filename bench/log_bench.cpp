// Cost of the durable line log against its floor: the same trace lines written with a bare
// open/append/close loop of the C library. Run by scripts/bench.
//
//   log_bench [lines]     (default 100000)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "common/folders.h"
#include "common/log.h"

namespace {

using Clock = std::chrono::steady_clock;

// A tick's worth of trace lines: entry, details, steps, result, exit.
std::vector<std::string> TraceLines(std::size_t count) {
  // Eight lines in the order of one tick's trace, repeated until `count` lines are made, so longer
  // runs keep the same mix of lengths and accented text.
  const std::vector<std::string> pattern = {
      "DataTarefa.ExecutaTarefa:",
      "-TipoTarefa = ttaBackup;",
      "-Equipamento = 1;",
      "-Verifica: Agendamento pendente;",
      "-FConsultaSQL = SELECT FIRST 1 * FROM TAREFA_AGENDAMENTO WHERE EXECUTADO = 0;",
      "-Não há agendamento pendente;",
      "DataTarefa.ExecutaTarefa = Não;",
      "DataTarefa.ExecutaTarefa;",
  };
  std::vector<std::string> lines;
  lines.reserve(count);
  for (std::size_t i = 0; i < count; ++i) lines.push_back(pattern[i % pattern.size()]);
  return lines;
}

// Uses the steady clock, so a wall-clock change during a run does not distort the figure.
double SecondsFor(const std::function<void()>& work) {
  auto start = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100000;
  namespace fs = std::filesystem;
  fs::path root = fs::temp_directory_path() / ("velkor-log-bench-" + std::to_string(getpid()));
  fs::create_directories(root / "Exec");
  velkor::DefinePastaExec((root / "Exec").string());
  velkor::DefineNomeExecutavel("VelkorServiceRDW");

  std::vector<std::string> lines = TraceLines(count);
  // The floor writes the finished bytes (prefix, reshaped text, CR LF) of each line.
  std::vector<std::string> finished;
  finished.reserve(count);
  // The floor's bytes are built before any timing, so the prefix and reshaping cost falls only on
  // `AdicionaLog`; a fixed timestamp gives every line the same length.
  for (const auto& l : lines)
    finished.push_back("13/12/2026 08:00:00.000: " + velkor::TextoLinhaLog(l) + "\r\n");
  std::string floorPath = (root / "Exec" / "floor.log").string();

  std::vector<double> logRuns, floorRuns;
  for (int round = 0; round < 3; ++round) {
    // Each round times the floor first, then the log, over the same lines; the floor opens and
    // closes the file per line, and a failed open skips that line.
    floorRuns.push_back(SecondsFor([&] {
      for (const auto& bytes : finished) {
        FILE* f = std::fopen(floorPath.c_str(), "ab");
        if (!f) continue;
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
      }
    }));
    logRuns.push_back(SecondsFor([&] {
      for (const auto& l : lines) velkor::AdicionaLog(l);
    }));
  }
  std::sort(logRuns.begin(), logRuns.end());
  std::sort(floorRuns.begin(), floorRuns.end());
  // With three sorted runs, index 1 is the median, so one slow run does not move the figure.
  double logMedian = logRuns[1], floorMedian = floorRuns[1];

  std::printf("lines per run:            %zu (median of 3 runs)\n", count);
  std::printf("AdicionaLog:              %.3f s  (%.2f us/line)\n", logMedian,
              1e6 * logMedian / count);
  std::printf("fopen/fwrite/fclose:      %.3f s  (%.2f us/line)\n", floorMedian,
              1e6 * floorMedian / count);
  // For example, 0.30 s against 0.24 s gives 1.25, inside the target.
  std::printf("ratio AdicionaLog/floor:  %.2f (target <= 1.50)\n", logMedian / floorMedian);

  fs::remove_all(root);
  return 0;
}
