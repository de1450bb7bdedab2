#pragma once
// The host of this installation runs and its services tick (asked over its control socket,
// never through its lock); this machine's role among the hosts of the database and the
// others seen, as `ctl status` shows them: the running host's own view, else the database's
// heartbeats read as this machine's host would see them.

#include "doctor/check.h"
#include "doctor/context.h"

namespace velkor {

void CheckHost(DoctorContext& context, Checklist& checks);

}  // namespace velkor
