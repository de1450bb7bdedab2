#pragma once
// Bringing a file from a folder we do not own (the central's shared Exec folder, the user's
// downloads) into the download folder.

#include <cstdint>
#include <string>

#include "common/trace.h"

namespace velkor {

// Copies origem to destino durably (WriteFileDurably's way: a file of its own beside destino,
// never through a link, synced and renamed over destino once complete). The source is opened
// read-only and not through a link, so the other side's file is never changed. A source
// that cannot be opened or is not a regular file gives false and a log line; a write
// failure raises (the temporary file is removed either way).
// A source over tamanhoMaximo bytes (when it is set), or one that grows past it while it is
// copied, is refused the same way (ondeLimite, where the limit is set, ends the log line).
[[nodiscard]] bool CopiaArquivo(const std::string& origem, const std::string& destino,
                                const Trace& trace, std::uint64_t tamanhoMaximo = UINT64_MAX,
                                const std::string& ondeLimite = "");

}  // namespace velkor
