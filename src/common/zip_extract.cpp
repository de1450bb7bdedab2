#include "common/zip_extract.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string_view>

#include "common/config_ini.h"
#include "common/log.h"
#include "common/unique_fd.h"

namespace velkor {
namespace fs = std::filesystem;
namespace {

constexpr mode_t kDefaultFileMode = 0644;
constexpr mode_t kFolderMode = 0755;

// The limits' defaults are generous: a database backup can be many gigabytes, and real
// backups and executables compress far less than 200:1 (deflate reaches about 1032:1).
constexpr std::uint64_t kZipTamanhoMaximoPadrao = std::uint64_t(256) << 30;
constexpr std::uint64_t kZipEntradasMaximoPadrao = 10000;
constexpr std::uint64_t kZipRazaoMaximaPadrao = 200;
// Entries up to this size are not judged by their ratio: they cannot fill a disk, and a
// small text of repeated characters compresses beyond any limit.
constexpr std::uint64_t kTamanhoSemRazao = std::uint64_t(1) << 20;
// Room the destination's file system keeps beside the declared total (the databases grow).
constexpr std::uint64_t kMargemLivre = std::uint64_t(64) << 20;

struct LimitesZip {
  std::uint64_t tamanho, entradas, razao;
};

LimitesZip LimitesConfigurados() {
  return {ParametroIniLimite("INSTALACAO", "ZipTamanhoMaximo", kZipTamanhoMaximoPadrao),
          ParametroIniLimite("INSTALACAO", "ZipEntradasMaximo", kZipEntradasMaximoPadrao),
          ParametroIniLimite("INSTALACAO", "ZipRazaoMaxima", kZipRazaoMaximaPadrao)};
}

// What the central directory says of one entry.
struct DeclaredEntry {
  std::string name;
  std::uint64_t size = 0, compressedSize = 0;
};

[[noreturn]] void Fail(const std::string& message) { throw std::runtime_error(message); }

std::string SystemError() { return std::strerror(errno); }

// Archives made on Windows may separate folders with backslashes; they are folders here too.
std::string EntryRelativePath(std::string_view name) {
  std::string path(name);
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

bool IsDirectoryEntry(std::string_view relativePath) {
  return !relativePath.empty() && relativePath.back() == '/';
}

bool IsAbsoluteName(std::string_view relativePath) {
  bool driveLetter = relativePath.size() >= 2 && relativePath[1] == ':';
  return relativePath.empty() || relativePath.front() == '/' || driveLetter;
}

bool ClimbsUp(std::string_view relativePath) {
  for (const auto& part : fs::path(relativePath))
    if (part == "..") return true;
  return false;
}

bool IsLink(const fs::path& path) {
  std::error_code error;
  return fs::is_symlink(fs::symlink_status(path, error));
}

// Whether a link already lies where the entry goes. Extraction never follows one (each
// level is opened without following links), so such an entry could not be written.
bool PassesThroughLink(const fs::path& root, std::string_view relativePath) {
  fs::path current = root;
  for (const auto& part : fs::path(relativePath)) {
    if (part.empty() || part == ".") continue;
    current /= part;
    if (IsLink(current)) return true;
    std::error_code error;
    if (!fs::exists(fs::symlink_status(current, error))) return false;
  }
  return false;
}

// Every name is checked before the first byte is written, so a hostile archive leaves
// nothing behind.
void RefuseUnsafeNames(const std::vector<std::string>& names, const fs::path& root) {
  for (const auto& name : names) {
    std::string relativePath = EntryRelativePath(name);
    if (IsAbsoluteName(relativePath) || ClimbsUp(relativePath))
      Fail("ExtraiZip: arquivo recusado, a entrada \"" + name + "\" sai da pasta de destino");
    if (PassesThroughLink(root, relativePath))
      Fail("ExtraiZip: arquivo recusado, a entrada \"" + name +
           "\" passa por um link na pasta de destino");
  }
}

std::string Refused(const std::string& reason) { return "ExtraiZip: arquivo recusado, " + reason; }

std::string Setting(const char* key) { return " " + OndeParametroIni("INSTALACAO", key); }

// Free bytes for this user where the folder is, or on the nearest folder above it that exists.
std::uint64_t FreeSpace(fs::path folder) {
  struct statvfs info {};
  while (::statvfs(folder.c_str(), &info) != 0) {
    if (errno != ENOENT || !folder.has_relative_path())
      Fail("ExtraiZip: " + folder.string() + ": " + SystemError());
    folder = folder.parent_path();
  }
  return std::uint64_t(info.f_bavail) * info.f_frsize;
}

// Why the archive may not be extracted as its central directory declares it; empty when it
// may. Checked before the first byte is written: a small archive must not fill the disk
// that holds the databases.
std::string LimitExceeded(const std::vector<DeclaredEntry>& entries, const fs::path& root,
                          const LimitesZip& limites) {
  if (entries.size() > limites.entradas)
    return Refused(std::to_string(entries.size()) + " entradas passam do limite de " +
                   std::to_string(limites.entradas) + Setting("ZipEntradasMaximo"));
  std::uint64_t total = 0;
  for (const auto& entry : entries) {
    bool overTheRatio =
        entry.compressedSize == 0 || entry.size / entry.compressedSize > limites.razao;
    if (entry.size > kTamanhoSemRazao && overTheRatio)
      return Refused("a entrada \"" + entry.name + "\" declara " + std::to_string(entry.size) +
                     " bytes de " + std::to_string(entry.compressedSize) +
                     " compactados, razão acima do limite de " + std::to_string(limites.razao) +
                     Setting("ZipRazaoMaxima"));
    if (entry.size > limites.tamanho - total)
      return Refused("o conteúdo descompactado passa do limite de " +
                     std::to_string(limites.tamanho) + " bytes" + Setting("ZipTamanhoMaximo"));
    total += entry.size;
  }
  std::uint64_t livre = FreeSpace(root);
  if (livre < kMargemLivre || total > livre - kMargemLivre)
    return Refused(std::to_string(total) + " bytes descompactados e a margem de " +
                   std::to_string(kMargemLivre) + " bytes não cabem nos " + std::to_string(livre) +
                   " bytes livres em " + root.string());
  return {};
}

// One level below an open folder, created when missing and opened without following a
// link: a link planted during the extraction makes it fail instead of leading elsewhere.
UniqueFd OpenSubfolder(int parent, const fs::path& name, const fs::path& shown) {
  if (::mkdirat(parent, name.c_str(), kFolderMode) != 0 && errno != EEXIST)
    Fail("ExtraiZip: não foi possível criar a pasta " + shown.string() + ": " + SystemError());
  UniqueFd folder(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder)
    Fail("ExtraiZip: não foi possível abrir a pasta " + shown.string() + ": " + SystemError());
  return folder;
}

// The folder below the root, opened level by level.
UniqueFd OpenFolder(const fs::path& root, const fs::path& relativeFolder) {
  UniqueFd folder(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder)
    Fail("ExtraiZip: não foi possível abrir a pasta " + root.string() + ": " + SystemError());
  fs::path shown = root;
  for (const auto& part : relativeFolder) {
    if (part.empty() || part == ".") continue;
    shown /= part;
    folder = OpenSubfolder(folder.get(), part, shown);
  }
  return folder;
}

fs::path DestinationRoot(const std::string& archive, const std::string& destination) {
  fs::path folder = destination.empty() ? fs::path(archive).parent_path() : fs::path(destination);
  if (folder.empty()) folder = ".";
  return fs::weakly_canonical(fs::absolute(folder));
}

// Read-only view of one archive; closing discards, the archive is never modified.
class ZipReader {
 public:
  explicit ZipReader(const std::string& path) : path_(path) {
    std::error_code error;
    if (fs::is_regular_file(path, error) && fs::file_size(path, error) == 0)
      Fail("ExtraiZip: o arquivo " + path + " está vazio, não é um ZIP");
    int code = 0;
    archive_ = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!archive_) {
      zip_error_t zipError;
      zip_error_init_with_code(&zipError, code);
      std::string reason = zip_error_strerror(&zipError);
      zip_error_fini(&zipError);
      Fail("ExtraiZip: não foi possível abrir o ZIP " + path + ": " + reason);
    }
  }
  ~ZipReader() { zip_discard(archive_); }
  ZipReader(const ZipReader&) = delete;
  ZipReader& operator=(const ZipReader&) = delete;

  std::vector<DeclaredEntry> Entries() const {
    zip_int64_t count = zip_get_num_entries(archive_, 0);
    std::vector<DeclaredEntry> entries;
    for (zip_int64_t i = 0; i < count; ++i) {
      zip_stat_t stat;
      zip_stat_init(&stat);
      if (zip_stat_index(archive_, static_cast<zip_uint64_t>(i), 0, &stat) != 0 ||
          !(stat.valid & ZIP_STAT_NAME))
        Fail(LastError("ler a entrada " + std::to_string(i)));
      DeclaredEntry entry{stat.name, 0, 0};
      if (stat.valid & ZIP_STAT_SIZE) entry.size = stat.size;
      if (stat.valid & ZIP_STAT_COMP_SIZE) entry.compressedSize = stat.comp_size;
      entries.push_back(std::move(entry));
    }
    return entries;
  }

  // Writes the entry as a regular file in the open folder (links stored in the archive
  // become plain files); no more than its declared size is written.
  void ExtractFile(zip_uint64_t index, int folder, const std::string& fileName,
                   const fs::path& shown, std::uint64_t declaredSize) const {
    zip_file_t* entry = zip_fopen_index(archive_, index, 0);
    if (!entry) Fail(LastError("abrir a entrada " + fileName));
    // Non-blocking: a FIFO planted under the name fails instead of waiting for a reader.
    UniqueFd file(::openat(folder, fileName.c_str(),
                           O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                           FileMode(index)));
    struct stat info {};
    std::string failure;
    if (!file || ::fstat(file.get(), &info) != 0)
      failure = SystemError();
    else if (!S_ISREG(info.st_mode))
      failure = "não é um arquivo comum";
    if (!failure.empty()) {
      zip_fclose(entry);
      Fail("ExtraiZip: não foi possível criar " + shown.string() + ": " + failure);
    }
    failure = CopyEntry(entry, file.get(), declaredSize);
    zip_fclose(entry);
    // Closed by hand: a write the file system defers can still fail here.
    if (::close(file.release()) != 0 && failure.empty()) failure = SystemError();
    if (!failure.empty()) {
      ::unlinkat(folder, fileName.c_str(), 0);  // no half-written file is left behind
      Fail("ExtraiZip: falha ao extrair " + shown.string() + ": " + failure);
    }
  }

 private:
  std::string LastError(const std::string& action) const {
    return "ExtraiZip: não foi possível " + action + " de " + path_ + ": " +
           zip_strerror(archive_);
  }

  // Permission bits of entries made on Unix (keeps executables executable); else 0644.
  mode_t FileMode(zip_uint64_t index) const {
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive_, index, 0, &opsys, &attributes) != 0 ||
        opsys != ZIP_OPSYS_UNIX)
      return kDefaultFileMode;
    mode_t mode = static_cast<mode_t>(attributes >> 16);
    if (!S_ISREG(mode)) return kDefaultFileMode;
    return (mode & 0777) | S_IRUSR | S_IWUSR;
  }

  // Empty text when the whole entry reached the file (libzip checks the CRC at its end).
  // Data beyond the declared size (a lying header) is an error before it is written.
  static std::string CopyEntry(zip_file_t* entry, int fd, std::uint64_t declaredSize) {
    char buffer[64 * 1024];
    for (std::uint64_t copied = 0;;) {
      zip_int64_t got = zip_fread(entry, buffer, sizeof buffer);
      if (got < 0) return zip_file_strerror(entry);
      if (got == 0) return {};
      copied += static_cast<std::uint64_t>(got);
      if (copied > declaredSize)
        return "a entrada tem mais dados que os " + std::to_string(declaredSize) +
               " bytes declarados";
      for (zip_int64_t done = 0; done < got;) {
        ssize_t wrote = ::write(fd, buffer + done, static_cast<std::size_t>(got - done));
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote < 0) return SystemError();
        done += wrote;
      }
    }
  }

  std::string path_;
  zip_t* archive_ = nullptr;
};

std::vector<std::string> NamesOf(const std::vector<DeclaredEntry>& entries) {
  std::vector<std::string> names;
  for (const auto& entry : entries) names.push_back(entry.name);
  return names;
}

// Extracts every entry into the destination folder root; gives the entry names in archive
// order (also when it fails after reading them). False, with the log line saying why, when
// the archive goes beyond a limit; failures throw.
bool ExtractAll(const std::string& archive, const std::string& destination,
                std::vector<std::string>& names, fs::path& root) {
  ZipReader zip(archive);
  std::vector<DeclaredEntry> entries = zip.Entries();
  names = NamesOf(entries);
  root = DestinationRoot(archive, destination);
  RefuseUnsafeNames(names, root);
  if (std::string refusal = LimitExceeded(entries, root, LimitesConfigurados()); !refusal.empty()) {
    AdicionaLog("-" + refusal + ";");
    return false;
  }
  fs::create_directories(root);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    fs::path relativePath = fs::path(EntryRelativePath(names[i])).lexically_normal();
    if (IsDirectoryEntry(EntryRelativePath(names[i]))) {
      static_cast<void>(OpenFolder(root, relativePath));  // created on the way
      continue;
    }
    UniqueFd folder = OpenFolder(root, relativePath.parent_path());
    zip.ExtractFile(i, folder.get(), relativePath.filename(), root / relativePath, entries[i].size);
  }
  return true;
}

}  // namespace

bool ExtraiZip(const std::string& archive, const std::string& destination, bool /*deleteAfter*/) {
  try {
    std::vector<std::string> names;
    fs::path root;
    return ExtractAll(archive, destination, names, root);
  } catch (const std::exception& e) {
    AdicionaLog("-" + std::string(e.what()) + ";");
    return false;
  }
}

bool ExtraiZip(const std::string& archive, const std::string& destination, bool deleteAfter,
               std::vector<std::string>& entryNames) {
  entryNames.clear();
  fs::path root;
  if (!ExtractAll(archive, destination, entryNames, root)) return false;
  bool firstEntryExists =
      !entryNames.empty() && fs::exists(root / EntryRelativePath(entryNames.front()));
  if (firstEntryExists && deleteAfter) fs::remove(archive);
  return firstEntryExists;
}

}  // namespace velkor
