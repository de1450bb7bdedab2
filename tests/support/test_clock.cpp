/*
 * Installs a test clock through SetClockForTests, either fixed at a moment or a function, and
 * clears it with an empty function on destruction.
 */
#include "support/test_clock.h"

#include <utility>

namespace velkor::testing {

RelogioDeTeste::RelogioDeTeste(DateTime momento) { Ajusta(momento); }

RelogioDeTeste::RelogioDeTeste(std::function<DateTime()> relogio) {
  SetClockForTests(std::move(relogio));
}

RelogioDeTeste::~RelogioDeTeste() { SetClockForTests({}); }

void RelogioDeTeste::Ajusta(DateTime momento) {
  SetClockForTests([momento] { return momento; });
}

}  // namespace velkor::testing
