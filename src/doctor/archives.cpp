/*
 * Finds the newest recorded backup archive and measures it on disk, summing a split zip's numbered
 * volumes or a folder's files.
 */
#include "doctor/archives.h"

#include <cstdio>
#include <filesystem>

#include "common/utf8.h"

namespace velkor {
namespace {

namespace fs = std::filesystem;

constexpr int kLastVolume = 99;

std::int64_t FolderBytes(const fs::path& folder) {
  std::int64_t bytes = 0;
  std::error_code ec;
  // Only the files directly inside the folder count, and an unreadable folder gives 0.
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec))
    if (entry.is_regular_file(ec)) bytes += static_cast<std::int64_t>(entry.file_size(ec));
  return bytes;
}

}  // namespace

std::string NewestArchive(Connection& dados) {
  // The ID_BACKUP order breaks ties between rows recorded at the same moment.
  Dataset row =
      dados.Select("SELECT FIRST 1 PATH FROM SYSTEM_BACKUP ORDER BY DATAHORA DESC, ID_BACKUP DESC");
  return row.IsEmpty() ? "" : Trim(row.Field(0).AsString());
}

std::int64_t ArchiveBytes(const std::string& path) {
  std::error_code ec;
  const fs::path archive(path);
  if (path.empty() || !fs::exists(archive, ec)) return -1;
  if (fs::is_directory(archive, ec)) return FolderBytes(archive);
  std::int64_t bytes = static_cast<std::int64_t>(fs::file_size(archive, ec));
  fs::path volume = archive;
  for (int number = 1; number <= kLastVolume; ++number) {
    char extension[8];
    std::snprintf(extension, sizeof extension, ".z%02d", number);
    // "x.zip" becomes "x.z01", then "x.z02". The first missing number ends the count, so volumes
    // after a gap are not added.
    volume.replace_extension(extension);
    if (!fs::is_regular_file(volume, ec)) break;
    bytes += static_cast<std::int64_t>(fs::file_size(volume, ec));
  }
  return bytes;
}

}  // namespace velkor
