#pragma once
// What the tests read of the log: the file of the day, as UTF-8.

#include <string>

namespace velkor::testing {

// Today's log file (by velkor::Now()) of the installation in place, its Windows-1252 bytes
// read as UTF-8; empty when nothing was logged today.
std::string LogDoDia();

}  // namespace velkor::testing
