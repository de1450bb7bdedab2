#pragma once
// What the tests read of the log: the file of the day, as UTF-8.

#include <cstddef>
#include <string>

namespace velkor::testing {

// Today's log file (by velkor::Now()) of the installation in place, its Windows-1252 bytes
// read as UTF-8; empty when nothing was logged today.
std::string LogDoDia();

// Whether today's log holds the text at or after the offset `desde` (a size of the log
// taken earlier, so that only what was written since counts).
bool NoLog(const std::string& texto, std::size_t desde = 0);

}  // namespace velkor::testing
