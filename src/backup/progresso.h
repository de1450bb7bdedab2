#pragma once
// The progress lines of the backup work: one per phase, with its size and duration, in the
// form gbak's own line has ("-<phase>: <bytes> bytes em <seconds> s;").

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace velkor {

class Trace;

// Measures one phase from its construction.
class Cronometro {
 public:
  Cronometro() : inicio_(std::chrono::steady_clock::now()) {}
  double Segundos() const;

 private:
  std::chrono::steady_clock::time_point inicio_;
};

void Progresso(const Trace& trace, const std::string& fase, std::int64_t bytes, double segundos);

// While one lives, the progress lines this thread logs (gbak's and each phase's) are also
// handed to the function: the `backup` commands print them on the terminal.
class EcoDoProgresso {
 public:
  explicit EcoDoProgresso(std::function<void(const std::string&)> eco);
  ~EcoDoProgresso();
  EcoDoProgresso(const EcoDoProgresso&) = delete;
  EcoDoProgresso& operator=(const EcoDoProgresso&) = delete;

 private:
  std::function<void(const std::string&)> anterior_;
};

// Hands a progress line, as logged, to this thread's echo when there is one.
void EcoaProgresso(const std::string& linha);

}  // namespace velkor
