/*
 * Restarts the host through a callback that the running host can register, or else asks systemd to
 * restart the host's unit. The callback is shared through a mutex-guarded slot.
 * DefineReinicioProprio may replace the callback at any time, and PedeReinicioDoHost reads it
 * before each request.
 */
#include "arquivo/reinicio_host.h"

#include <chrono>
#include <filesystem>
#include <mutex>
#include <utility>

#include "common/run_program.h"

namespace velkor {
namespace {

constexpr const char* kSystemctl = "/usr/bin/systemctl";
constexpr const char* kSystemdEmExecucao = "/run/systemd/system";

// A function-local static is built on first use, whatever the order in which statics of other
// files are initialized.
std::mutex& Guarda() {
  static std::mutex guarda;
  return guarda;
}

ReinicioProprio& Proprio() {
  static ReinicioProprio reinicio;
  return reinicio;
}

// --no-block: systemd stops the host after this call has returned, and the host's stop
// waits for its running ticks. try-restart: a host that is not running stays so.
bool ReiniciaPeloSystemd(std::string& como) {
  std::error_code erro;
  // /run/systemd/system exists only while systemd is the running init.
  if (!std::filesystem::is_directory(kSystemdEmExecucao, erro)) {
    como = "systemd não está em execução";
    return false;
  }
  ProgramCall chamada;
  chamada.program = kSystemctl;
  chamada.arguments = {"--no-block", "try-restart", kUnidadeHost};
  chamada.timeout = std::chrono::seconds(30);
  chamada.captureStderr = true;
  const ProgramOutcome resultado = RunProgram(chamada);
  // Set before the result is checked, so a success also reports the command that was run.
  como = std::string(kSystemctl) + " --no-block try-restart " + kUnidadeHost;
  if (resultado.Succeeded()) return true;
  como += " falhou (" + resultado.Describe() + ") " + resultado.StderrTail();
  return false;
}

}  // namespace

void DefineReinicioProprio(ReinicioProprio reinicio) {
  std::lock_guard<std::mutex> lock(Guarda());
  Proprio() = std::move(reinicio);
}

// The callback is copied under the lock and called outside it, so it may call
// DefineReinicioProprio without deadlocking.
bool PedeReinicioDoHost(std::string& como) {
  ReinicioProprio proprio;
  {
    std::lock_guard<std::mutex> lock(Guarda());
    proprio = Proprio();
  }
  // No callback, or one returning false, falls back to systemd.
  if (proprio && proprio()) {
    como = "o host termina após as tarefas em execução e o systemd o inicia de novo";
    return true;
  }
  return ReiniciaPeloSystemd(como);
}

}  // namespace velkor
