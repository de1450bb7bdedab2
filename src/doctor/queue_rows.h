#pragma once
// The work queue: the pending rows whose attempts keep failing (their kind, command and the
// last error their run left in the log), and the oldest pending row (the dispatcher runs
// only the rows of the current day: one of an earlier day waits for nothing).

#include "doctor/check.h"
#include "doctor/context.h"
#include "doctor/log_reader.h"

namespace velkor {

// Failed attempts from which a pending row is reported (the dispatcher allows three an hour).
inline constexpr int kTentativasComFalha = 3;
// Rows reported one by one; the count says how many more there are.
inline constexpr int kLinhasComFalhaMostradas = 10;

void CheckQueue(DoctorContext& context, RecentLog& log, Checklist& checks);

}  // namespace velkor
