#pragma once
// Backup archives as SYSTEM_BACKUP records them: the recorded path of the newest one, and
// what an archive takes on disk.

#include <cstdint>
#include <string>

#include "db/connection.h"

namespace velkor {

// The path of the newest SYSTEM_BACKUP row; empty when there is none.
std::string NewestArchive(Connection& dados);

// Bytes of the archive with its volumes (<base>.z01 ... beside a split <base>.zip), or of
// the folder's files when the run kept a folder; -1 when the path is not there.
std::int64_t ArchiveBytes(const std::string& path);

}  // namespace velkor
