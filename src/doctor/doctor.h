#pragma once
// The `doctor` command: a checklist of the installation, read without disturbing it (it
// takes no lock of the host's, writes nothing to the databases, sends nothing), whether or
// not the host runs, in a few seconds.

#include <iosfwd>

#include "doctor/check.h"

namespace velkor {

// Every check in the order of the list: databases, host and role, certificates, backups,
// free space, the servers outside, the NF-e download, the queue, the log.
Checklist RunChecklist();

// The command: the list as text or JSON. Returns the exit status: 0 all OK, 1 a warning,
// 2 a failure.
int ComandoDoctor(bool json, std::ostream& out);

}  // namespace velkor
