#pragma once
// Writing ZIP archives of a folder with libzip: deflate, Zip64 where an entry or the archive
// passes 4 GiB, entries under their bare file names.

#include <string>

namespace velkor {

// Writes `archive` (replacing nothing: it must not exist) holding every regular file found
// directly in `folder` (subfolders are skipped), each deflated under its bare name. The
// archive is written durably beside under a name of its own (common/durable_file.h) and
// named only once complete, so a failure or a crash never leaves a partial archive under the
// final name. True when every file went in; false with a log line naming what failed or why
// it was refused (the partial file is removed).
[[nodiscard]] bool CriaZipDaPasta(const std::string& folder, const std::string& archive);

}  // namespace velkor
