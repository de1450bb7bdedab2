#pragma once
// The servers outside the installation, each set or not and, when set, answering or not:
// outgoing mail (CONFIG_MAIL or the fallback account of Config.ini: an SMTP session up to
// STARTTLS, no login, no message), the central server, the central backup server, the
// WhatsApp gateway and the web API (a connection with its TLS handshake, no request). No
// company data leaves the machine. Each probe has kNetworkLimit, and they run together
// while the other checks read the database.

#include <chrono>
#include <future>
#include <vector>

#include "doctor/check.h"
#include "doctor/context.h"

namespace velkor {

inline constexpr std::chrono::milliseconds kNetworkLimit{2000};

class NetworkChecks {
 public:
  // Reads what is set and starts the probes.
  void Start(DoctorContext& context);
  // Waits for the probes; their lines in order.
  void Finish(Checklist& checks);

 private:
  std::vector<std::future<Check>> probes_;
};

}  // namespace velkor
