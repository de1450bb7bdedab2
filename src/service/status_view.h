#pragma once
// The services' status on both ends of the control socket: the host answers "status" with
// one line of compact JSON (an array, one object per service), and `ctl status` prints it
// as a table for a person or as indented JSON for scripts.
//
// Members of each object: service, state ("running", "paused", "stopped"), ticking,
// lastVerification and lastExecution (local "yyyy-MM-ddThh:mm:ss", null while never done),
// verificationInterval and executionInterval (s), timerInterval (ms), ticks, failedInARow,
// lastError (null when the last tick ended well).

#include <cstddef>
#include <iosfwd>
#include <string>
#include <vector>

#include "service/velkor_padrao.h"

namespace velkor {

struct ServiceStatus {
  std::string service;
  TVelkorPadrao::Situacao situacao;
};

enum class StatusFormat { Table, Json };

// Longest last error carried in the answer, in bytes; the log holds it whole. Keeps the
// answer of seven services within what the control client reads, however the text escapes.
inline constexpr std::size_t kMaxErroStatus = 1000;

// The answer to "status": one line, no line end.
std::string StatusAnswer(const std::vector<ServiceStatus>& services);

// Writes a status answer in the format asked for. False, with a message in error, when the
// answer is not one (a host of another build, a damaged line); nothing is written then.
bool PrintStatus(const std::string& answer, StatusFormat format, std::ostream& out,
                 std::string& error);

}  // namespace velkor
