#pragma once
// The one owner of a libzip archive handle; no raw zip_t is held outside this folder. The
// handle is discarded when its owner goes (nothing written), so no path leaves an archive
// open; GravaZip writes it on purpose.

#include <zip.h>

#include <memory>
#include <string>

namespace velkor {

struct DescartaZip {
  void operator()(zip_t* zip) const { zip_discard(zip); }
};
using ZipHandle = std::unique_ptr<zip_t, DescartaZip>;

// Opens the archive at path with libzip's flags. A failure throws std::runtime_error with
// `falha` followed by libzip's reason.
ZipHandle AbreZip(const std::string& path, int flags, const std::string& falha);

// Writes the archive's changes to its file (zip_close) and lets the handle go. A failure
// throws std::runtime_error with `falha` followed by libzip's reason; the handle then stays
// with its owner, who discards it.
void GravaZip(ZipHandle& zip, const std::string& falha);

// The text of the archive's last error.
std::string ErroDoZip(zip_t* zip);

}  // namespace velkor
