#pragma once
// Free space where backups, documents and Temp/ go, against the size of the last archive
// (the main database's before any): a warning under three archives' worth, a failure under
// one. Places on one file system share a line.

#include "doctor/check.h"
#include "doctor/context.h"

namespace velkor {

// Archives' worth of free space under which a file system is reported.
inline constexpr int kArquivosDeFolga = 3;

void CheckFreeSpace(DoctorContext& context, Checklist& checks);

}  // namespace velkor
