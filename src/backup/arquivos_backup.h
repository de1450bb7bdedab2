#pragma once
// Backup archives as SYSTEM_BACKUP records them and the daily rotation leaves them: the
// recorded path of the newest one, every one with its size and time, and what an archive
// takes on disk. `doctor` and `backup list` read them here.

#include <cstdint>
#include <string>
#include <vector>

#include "common/clock.h"

#include "db/connection.h"

namespace velkor {

// The path of the newest SYSTEM_BACKUP row; empty when there is none.
std::string NewestArchive(Connection& dados);

struct ArquivoDeBackup {
  std::int32_t id = 0;      // SYSTEM_BACKUP.ID_BACKUP; 0 for a rotation file no row names
  std::string path;         // as the row names it, or the file found
  DateTime quando{};        // DATAHORA, or the file's modification time
  std::int64_t bytes = -1;  // ArchiveBytes: -1 when it is gone
};

// The archives SYSTEM_BACKUP records, newest first, then the files (*.zip, *.old) of the
// daily rotation's folders that no row names, newest first.
std::vector<ArquivoDeBackup> ArquivosDeBackup(Connection& dados,
                                              const std::vector<std::string>& pastasDaRotacao);

// Bytes of the archive with its volumes (<base>.z01 ... beside a split <base>.zip), or of
// the folder's files when the run kept a folder; -1 when the path is not there.
std::int64_t ArchiveBytes(const std::string& path);

}  // namespace velkor
