#include "backup/progresso.h"

#include <cstdio>

#include "common/trace.h"

namespace velkor {

double Cronometro::Segundos() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio_).count();
}

void Progresso(const Trace& trace, const std::string& fase, std::int64_t bytes, double segundos) {
  char duracao[32];
  std::snprintf(duracao, sizeof duracao, "%.1f", segundos);
  trace.Note(fase + ": " + std::to_string(bytes) + " bytes em " + duracao + " s");
}

}  // namespace velkor
