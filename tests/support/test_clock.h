#pragma once
// Moves velkor::Now() for the guard's lifetime and gives the real clock back when it goes,
// also when an assertion ends the test early. The database engine keeps the real date, so
// this is for what the program itself reads from its clock (log file of the day, dates of
// records, rules that depend on the calendar date alone).

#include <functional>

#include "common/clock.h"

namespace velkor::testing {

class RelogioDeTeste {
 public:
  // The clock stands still at the moment.
  explicit RelogioDeTeste(DateTime momento);
  // The clock asks the function, for tests that move it step by step.
  explicit RelogioDeTeste(std::function<DateTime()> relogio);
  ~RelogioDeTeste();
  RelogioDeTeste(const RelogioDeTeste&) = delete;
  RelogioDeTeste& operator=(const RelogioDeTeste&) = delete;

  // Stops the clock at another moment.
  void Ajusta(DateTime momento);
};

}  // namespace velkor::testing
