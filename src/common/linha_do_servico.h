#pragma once
// When each service last had a log line written for it (steady clock), which tells the
// host's watchdog a tick that works from one that hangs. A line counts even when the disk
// loses it: the service's work goes on.

#include <chrono>
#include <string>

namespace velkor {

// Called by the log for every line it writes for a service.
void MarcaLinhaDoServico(const std::string& servico);

// The clock's epoch when the service never had a line.
std::chrono::steady_clock::time_point UltimaLinhaDoServico(const std::string& servico);

}  // namespace velkor
