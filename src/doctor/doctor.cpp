/*
 * Runs every check group in a fixed order against one shared DoctorContext, then prints the list
 * and derives the exit status. Databases come first because they open DADOS and set dadosSize,
 * which later groups read. The network probes start before the host, certificate, backup and
 * free-space checks and are collected after them. A failure to start the probes is held in its own
 * list and appended after what Finish adds.
 */
#include "doctor/doctor.h"

#include <exception>
#include <ostream>

#include "doctor/backups.h"
#include "doctor/certificates.h"
#include "doctor/context.h"
#include "doctor/databases.h"
#include "doctor/free_space.h"
#include "doctor/host.h"
#include "doctor/log_folder.h"
#include "doctor/log_reader.h"
#include "doctor/network.h"
#include "doctor/nfe_download.h"
#include "doctor/queue_rows.h"
#include "doctor/report.h"

namespace velkor {
namespace {

// A group that fails to read what it needs (a table missing from an older database) is one
// failed line; the checklist goes on.
template <typename Group>
void Guarded(const char* name, Checklist& checks, Group group) {
  // Only std::exception is caught. Lines the group pushed before throwing stay in the list ahead
  // of its Fail line.
  try {
    group();
  } catch (const std::exception& e) {
    checks.push_back(Fail(name, std::string("could not be checked: ") + e.what(),
                          "see the error; the rest of the list does not depend on it"));
  }
}

}  // namespace

Checklist RunChecklist() {
  Checklist checks, network;
  DoctorContext context;
  CheckDatabases(context, checks);
  NetworkChecks probes;
  // The guard writes into `network`, not `checks`, so a start failure does not land among the host
  // lines.
  Guarded("Network", network, [&] { probes.Start(context); });
  Guarded("Host", checks, [&] { CheckHost(context, checks); });
  Guarded("Certificates", checks, [&] { CheckCertificates(context, checks); });
  Guarded("Backups", checks, [&] { CheckBackups(context, checks); });
  Guarded("Free space", checks, [&] { CheckFreeSpace(context, checks); });
  probes.Finish(checks);
  checks.insert(checks.end(), network.begin(), network.end());
  // One RecentLog serves both log-reading groups, so each daily file's tail is read at most once.
  RecentLog log;
  Guarded("NF-e download", checks, [&] { CheckNfeDownload(context, log, checks); });
  Guarded("Queue", checks, [&] { CheckQueue(context, log, checks); });
  checks.push_back(CheckLogFolder());
  return checks;
}

int ComandoDoctor(bool json, std::ostream& out) {
  const Checklist checks = RunChecklist();
  if (json)
    WriteChecklistJson(checks, out);
  else
    WriteChecklistText(checks, out);
  return ExitStatusOf(checks);
}

}  // namespace velkor
