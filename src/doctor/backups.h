#pragma once
// Each backup configuration (the automatic daily backup and the rows of CONFIG_BACKUP):
// its last good backup (the run's BACKUP<nnn> marker) and its age against its schedule (a
// failure past the schedule plus a day), the archive still on disk (on the central, where
// backups are made), and whether one of its archives was ever proven with `backup verify`
// (backup/registro_verificacao.h).

#include "doctor/check.h"
#include "doctor/context.h"

namespace velkor {

void CheckBackups(DoctorContext& context, Checklist& checks);

}  // namespace velkor
