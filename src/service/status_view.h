#pragma once
// The services' status on both ends of the control socket: the host answers "status" with
// one line of compact JSON, and `ctl status` prints it as a table for a person (this
// machine and the other hosts above it) or as indented JSON for scripts.
//
// The answer is an object: machine (code, name, role "central" | "client" | "unknown" before
// the host's first heartbeat, reason, working: false while another host works this code,
// note), hosts (the other hosts seen in the last hour: code, name, pid, execDir, central,
// reason, started, lastSeen, live), warning (null, or why no work of the central is done
// anywhere) and services, an array with one object per service. Members of each service: service, state ("running", "paused", "stopped"), ticking,
// lastVerification and lastExecution (local "yyyy-MM-ddThh:mm:ss", null while never done),
// verificationInterval and executionInterval (s), timerInterval (ms), ticks, failedInARow,
// lastError (null when the last tick ended well), taskFailedInARow (ticks in a row whose
// rules or rows left work undone), lastTaskError (the latest such reason, null when none
// since the start) and lastTaskErrorAt (its time).

#include <cstddef>
#include <iosfwd>
#include <string>
#include <vector>

#include "service/velkor_padrao.h"
#include "session/presenca.h"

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
std::string StatusAnswer(const std::vector<ServiceStatus>& services,
                         const SituacaoPresenca& presenca);

// Writes a status answer in the format asked for (the bare list of services of an older
// host is still read). False, with a message in error, when the answer is not one (a
// damaged line); nothing is written then.
bool PrintStatus(const std::string& answer, StatusFormat format, std::ostream& out,
                 std::string& error);

}  // namespace velkor
