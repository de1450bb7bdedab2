#include "common/linha_do_servico.h"

#include <map>
#include <mutex>

namespace velkor {
namespace {

using SteadyClock = std::chrono::steady_clock;

// The names are the few services of the process.
class UltimasLinhas {
 public:
  void Marca(const std::string& servico) {
    const auto agora = SteadyClock::now();
    std::lock_guard<std::mutex> lock(mutex_);
    ultimas_[servico] = agora;
  }

  SteadyClock::time_point Ultima(const std::string& servico) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = ultimas_.find(servico);
    return it == ultimas_.end() ? SteadyClock::time_point{} : it->second;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, SteadyClock::time_point> ultimas_;
};

// Never destroyed, like the open log: a thread may still log while the process ends.
UltimasLinhas& Linhas() {
  static auto* linhas = new UltimasLinhas;
  return *linhas;
}

}  // namespace

void MarcaLinhaDoServico(const std::string& servico) { Linhas().Marca(servico); }

SteadyClock::time_point UltimaLinhaDoServico(const std::string& servico) {
  return Linhas().Ultima(servico);
}

}  // namespace velkor
