#pragma once
// Bringing a file from a folder we do not own (the central's shared Exec folder, the user's
// downloads) into the download folder.

#include <string>

#include "common/trace.h"

namespace velkor {

// Copies origem to destino through a temporary name beside destino, created exclusively and
// never through a link, and renamed over destino once complete. The source is opened
// read-only and not through a link, so the other side's file is never changed. A source
// that cannot be opened or is not a regular file gives false and a log line; a write
// failure raises (the temporary file is removed either way).
[[nodiscard]] bool CopiaArquivo(const std::string& origem, const std::string& destino,
                                const Trace& trace);

}  // namespace velkor
