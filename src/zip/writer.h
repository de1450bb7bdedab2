#pragma once
// New archives written by libzip straight onto an open file, a DurableFile's descriptor as a
// rule: libzip's own temporary file and rename are not used, so the archive is synced and
// named the one way every file is (common/durable_file.h).

#include <sys/types.h>

#include <string>

#include "zip/handle.h"

namespace velkor {

// What Info-ZIP uses by default: the usual balance of size and time for database backups.
constexpr zip_uint32_t kNivelDeflate = 6;
// The mode libzip gave a new archive: 0666 less the umask (a DurableFileOptions mode).
constexpr mode_t kModoDeNovoZip = 0666;

// An empty archive whose GravaZip writes onto the open file fd (read and write, from its
// start; the descriptor stays the caller's). A failure throws std::runtime_error with
// `falha` followed by libzip's reason.
ZipHandle NovoZipNoArquivo(int fd, const std::string& falha);

}  // namespace velkor
