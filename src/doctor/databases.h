#pragma once
// The databases open (DADOS, XML, ONE), with their size, and the embedded engine's lock
// folder can be written.

#include "doctor/check.h"
#include "doctor/context.h"

namespace velkor {

void CheckDatabases(DoctorContext& context, Checklist& checks);

}  // namespace velkor
