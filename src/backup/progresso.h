#pragma once
// The progress lines of the backup work: one per phase, with its size and duration, in the
// form gbak's own line has ("-<phase>: <bytes> bytes em <seconds> s;").

#include <chrono>
#include <cstdint>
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

}  // namespace velkor
