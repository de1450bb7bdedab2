/*
 * Reads the log file named for velkor::Now(), converting its Windows-1252 bytes to UTF-8 so tests
 * can search it with UTF-8 text.
 */
#include "support/todays_log.h"

#include "common/clock.h"
#include "common/log.h"
#include "common/utf8.h"
#include "support/temp_dir.h"

namespace velkor::testing {

std::string LogDoDia() { return Windows1252ToUtf8(ReadFileBytes(CaminhoLog(Now()))); }

bool NoLog(const std::string& texto, std::size_t desde) {
  return LogDoDia().find(texto, desde) != std::string::npos;
}

}  // namespace velkor::testing
