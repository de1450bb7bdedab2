/*
 * Backup archives are read from SYSTEM_BACKUP and from the rotation folders, and their size on
 * disk is measured. ArquivosDeBackup lists the recorded rows first, newest first. It then adds the
 * loose *.zip and *.old files whose canonical path no row names. Both kinds take their size from
 * ArchiveBytes.
 */
#include "backup/arquivos_backup.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <sys/stat.h>

#include "common/utf8.h"

namespace velkor {
namespace {

namespace fs = std::filesystem;

// Volumes are probed from .z01 to .z99, and the first missing number ends the count.
constexpr int kLastVolume = 99;

// Only the regular files at the folder's top level are counted, so subfolders add nothing. A
// folder that cannot be listed yields 0.
std::int64_t FolderBytes(const fs::path& folder) {
  std::int64_t bytes = 0;
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec))
    if (entry.is_regular_file(ec)) bytes += static_cast<std::int64_t>(entry.file_size(ec));
  return bytes;
}

}  // namespace

std::string NewestArchive(Connection& dados) {
  Dataset row =
      dados.Select("SELECT FIRST 1 PATH FROM SYSTEM_BACKUP ORDER BY DATAHORA DESC, ID_BACKUP DESC");
  return row.IsEmpty() ? "" : Trim(row.Field(0).AsString());
}

std::int64_t ArchiveBytes(const std::string& path) {
  std::error_code ec;
  const fs::path archive(path);
  if (path.empty() || !fs::exists(archive, ec)) return -1;
  if (fs::is_directory(archive, ec)) return FolderBytes(archive);
  // The .zip itself is counted first. Then its siblings are added: for /b/x.zip they are /b/x.z01,
  // /b/x.z02 and so on.
  std::int64_t bytes = static_cast<std::int64_t>(fs::file_size(archive, ec));
  fs::path volume = archive;
  for (int number = 1; number <= kLastVolume; ++number) {
    char extension[8];
    std::snprintf(extension, sizeof extension, ".z%02d", number);
    volume.replace_extension(extension);
    // The count stops at the first gap. If x.z01 and x.z03 exist but x.z02 does not, only x.z01 is
    // added.
    if (!fs::is_regular_file(volume, ec)) break;
    bytes += static_cast<std::int64_t>(fs::file_size(volume, ec));
  }
  return bytes;
}

std::vector<ArquivoDeBackup> ArquivosDeBackup(Connection& dados,
                                              const std::vector<std::string>& pastasDaRotacao) {
  std::vector<ArquivoDeBackup> arquivos;
  std::set<std::string> registrados;
  Dataset rows = dados.Select(
      "SELECT ID_BACKUP, PATH, DATAHORA FROM SYSTEM_BACKUP ORDER BY DATAHORA DESC, ID_BACKUP DESC");
  for (rows.First(); !rows.Eof(); rows.Next()) {
    ArquivoDeBackup a;
    a.id = static_cast<std::int32_t>(rows.Field(0).AsInteger());
    a.path = Trim(rows.Field(1).AsString());
    a.quando = rows.Field(2).IsNull() ? DateTime{} : rows.Field(2).AsDateTime();
    a.bytes = ArchiveBytes(a.path);
    std::error_code ec;
    // The canonical form is used so that a rotation file reached by another spelling of the same
    // path still matches its row.
    registrados.insert(fs::weakly_canonical(a.path, ec).string());
    arquivos.push_back(a);
  }
  std::vector<ArquivoDeBackup> soltos;
  for (const std::string& pasta : pastasDaRotacao) {
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(pasta, ec)) {
      const std::string extensao = LowerCase(entry.path().extension().string());
      // The extension is lowercased first, so X.ZIP and X.OLD are listed too.
      if (!entry.is_regular_file(ec) || (extensao != ".zip" && extensao != ".old")) continue;
      const std::string path = entry.path().string();
      if (registrados.count(fs::weakly_canonical(path, ec).string())) continue;
      struct stat info {};
      if (::stat(path.c_str(), &info) != 0) continue;
      ArquivoDeBackup a;
      a.path = path;
      // A loose file keeps id 0 and takes its modification time as its date.
      a.quando = std::chrono::system_clock::from_time_t(info.st_mtime);
      a.bytes = ArchiveBytes(path);
      soltos.push_back(a);
    }
  }
  // Loose files are sorted only among themselves. They always follow every recorded row, whatever
  // their dates.
  std::sort(soltos.begin(), soltos.end(),
            [](const ArquivoDeBackup& a, const ArquivoDeBackup& b) { return a.quando > b.quando; });
  arquivos.insert(arquivos.end(), soltos.begin(), soltos.end());
  return arquivos;
}

}  // namespace velkor
