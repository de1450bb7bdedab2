#pragma once
// The checklist printed: for a person, one aligned line per check (status, name, figure)
// with what to do on the line below anything not OK and the overall verdict last; for
// scripts, one JSON object: "status" (the overall one) and "checks", one object per check
// with name, status, figure and advice (null when OK).

#include <iosfwd>

#include "doctor/check.h"

namespace velkor {

void WriteChecklistText(const Checklist& checks, std::ostream& out);
void WriteChecklistJson(const Checklist& checks, std::ostream& out);

// The exit status of `doctor`: 0 all OK, 1 a warning, 2 a failure.
int ExitStatusOf(const Checklist& checks);

}  // namespace velkor
