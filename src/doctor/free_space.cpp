/*
 * Measures free space on each file system where Temp/, documents and backups go. Places gathers
 * the folders, including the newest archive's folder when the database can be read. FileSystems
 * groups the places by device, so each disk gives one line. SpaceCheck weighs a disk's free bytes
 * against the last archive's size, or the main database's size when no archive was measured.
 */
#include "doctor/free_space.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <exception>
#include <filesystem>

#include "backup/pastas_backup.h"
#include "common/folders.h"
#include "backup/arquivos_backup.h"
#include "doctor/measures.h"

namespace velkor {
namespace {

namespace fs = std::filesystem;

struct Place {
  std::string what, folder;
};

struct FileSystem {
  dev_t device = 0;
  std::string names, folders;
  std::uint64_t free = 0;
};

// The folder, or the nearest of its parents that exists: a folder not made yet goes there.
std::string Existing(std::string folder) {
  // Climbs to the nearest existing parent, so a folder not yet made is measured where it would be
  // created. An error from exists counts as not existing. A relative path that runs out of parents
  // gives "/".
  std::error_code ec;
  fs::path path(folder);
  while (!path.empty() && !fs::exists(path, ec) && path != path.root_path())
    path = path.parent_path();
  return path.empty() ? "/" : path.string();
}

std::vector<Place> Places(DoctorContext& context, std::string& archive) {
  std::vector<Place> places = {{"Temp/", PastaExecTemp()}, {"documents", PastaUsuarioDocumentos()}};
  if (context.DadosOpen()) {
    try {
      archive = NewestArchive(context.Dados());
    } catch (const std::exception&) {
      archive.clear();  // weighed against the database instead
    }
  }
  // The newest archive's folder is listed as a backup place in addition to the configured folders.
  if (!archive.empty()) places.push_back({"backups", fs::path(archive).parent_path().string()});
  for (const std::string& folder : PastasDaConfiguracao("PastasBackup"))
    places.push_back({"backups", folder});
  return places;
}

std::vector<FileSystem> FileSystems(const std::vector<Place>& places) {
  std::vector<FileSystem> found;
  for (const Place& place : places) {
    const std::string existing = Existing(place.folder);
    struct stat info {};
    struct statvfs space {};
    // A place whose folder cannot be stat'ed or measured is skipped and gives no line.
    if (::stat(existing.c_str(), &info) != 0 || ::statvfs(existing.c_str(), &space) != 0) continue;
    auto same = std::find_if(found.begin(), found.end(),
                             [&](const FileSystem& f) { return f.device == info.st_dev; });
    if (same == found.end()) {
      // The first place seen on a device sets the disk's free space: blocks available to
      // unprivileged users times the fragment size.
      found.push_back({info.st_dev, "", "", std::uint64_t(space.f_bavail) * space.f_frsize});
      same = found.end() - 1;
    }
    // Each kind is named once per disk, so two backup folders on one disk read "backups" once
    // while both folders are listed.
    if (same->names.find(place.what) == std::string::npos)
      same->names += (same->names.empty() ? "" : ", ") + place.what;
    same->folders += (same->folders.empty() ? "" : ", ") + place.folder;
  }
  return found;
}

Check SpaceCheck(const FileSystem& disk, std::uint64_t measure, const std::string& measureText) {
  Check check =
      Ok("Free space for " + disk.names, SizeText(disk.free) + " free (" + disk.folders + ")");
  // With no measure (no archive and no database size) the line is a plain OK showing only free
  // space.
  if (measure == 0) return check;
  check.figure += "; " + measureText + " " + SizeText(measure) + ": " +
                  std::to_string(disk.free / measure) + " times its size";
  const std::string advice =
      "free space there, or move the backups to a larger disk "
      "(Config.ini [INSTALACAO] PastasBackup)";
  // For example, 50 GB free against a 20 GB archive is 2 times, under kArquivosDeFolga (3), so a
  // warning. Under 1 time the next backup does not fit, so a failure.
  if (disk.free < measure)
    check.Worsen(CheckStatus::Fail, "the next backup does not fit: " + advice);
  else if (disk.free < kArquivosDeFolga * measure)
    check.Worsen(CheckStatus::Warn, advice);
  return check;
}

}  // namespace

void CheckFreeSpace(DoctorContext& context, Checklist& checks) {
  std::string archive;
  const std::vector<Place> places = Places(context, archive);
  const std::int64_t bytes = ArchiveBytes(archive);
  // A size of zero or less means no archive was measured, and the main database's size stands in.
  const bool measured = bytes > 0;
  const std::uint64_t measure = measured ? static_cast<std::uint64_t>(bytes) : context.dadosSize;
  // The three wordings are: an archive measured, no archive found, or an archive named but not
  // measured here.
  const std::string measureText = measured          ? "the last archive"
                                  : archive.empty() ? "no archive yet; the database"
                                                    : "the last archive is not here; the database";
  for (const FileSystem& disk : FileSystems(places))
    checks.push_back(SpaceCheck(disk, measure, measureText));
}

}  // namespace velkor
