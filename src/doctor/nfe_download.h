#pragma once
// The NF-e download: the last query recorded (DFE_CONSULTA, by any machine), the service's
// status code of the last answer in the log (cStat, xMotivo), and when the next query is
// allowed (an hour's rest after "nothing more": 137, or 656 for a query inside it).

#include "doctor/check.h"
#include "doctor/context.h"
#include "doctor/log_reader.h"

namespace velkor {

void CheckNfeDownload(DoctorContext& context, RecentLog& log, Checklist& checks);

}  // namespace velkor
