/*
 * Formats each phase's size and duration into one log line and hands it to a per-thread echo.
 * EcoDoProgresso objects nest: each saves the echo it replaces and puts it back when destroyed.
 */
#include "backup/progresso.h"

#include <cstdio>

#include "common/trace.h"

namespace velkor {

double Cronometro::Segundos() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio_).count();
}

namespace {
// thread_local, so an echo set on one thread never receives another thread's lines.
thread_local std::function<void(const std::string&)> ecoDaThread;
}  // namespace

void Progresso(const Trace& trace, const std::string& fase, std::int64_t bytes, double segundos) {
  char duracao[32];
  std::snprintf(duracao, sizeof duracao, "%.1f", segundos);
  const std::string linha = fase + ": " + std::to_string(bytes) + " bytes em " + duracao + " s";
  trace.Note(linha);
  EcoaProgresso("-" + linha + ";");
}

EcoDoProgresso::EcoDoProgresso(std::function<void(const std::string&)> eco)
    : anterior_(std::move(ecoDaThread)) {
  ecoDaThread = std::move(eco);
}

EcoDoProgresso::~EcoDoProgresso() { ecoDaThread = std::move(anterior_); }

void EcoaProgresso(const std::string& linha) {
  if (ecoDaThread) ecoDaThread(linha);
}

}  // namespace velkor
