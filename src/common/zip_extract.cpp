#include "common/zip_extract.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <filesystem>
#include <stdexcept>
#include <string_view>

#include "common/unique_fd.h"

namespace velkor {
namespace fs = std::filesystem;
namespace {

constexpr mode_t kDefaultFileMode = 0644;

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

// Where writing root/relativePath really lands: follows every link on the way, also links
// whose target does not exist yet (writing through one creates the file at its target).
// Empty when the links loop.
fs::path RealLocation(const fs::path& root, const fs::path& relativePath) {
  constexpr int kMaxLinks = 40;
  fs::path current = root;
  std::deque<fs::path> pending(relativePath.begin(), relativePath.end());
  for (int links = 0; !pending.empty();) {
    fs::path part = pending.front();
    pending.pop_front();
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      current = current.parent_path();
      continue;
    }
    fs::path next = current / part;
    if (!IsLink(next)) {
      current = next;
      continue;
    }
    if (++links > kMaxLinks) return {};
    std::error_code error;
    fs::path target = fs::read_symlink(next, error);
    if (error) return {};
    if (target.is_absolute()) current = target.root_path();
    fs::path rest = target.relative_path();
    pending.insert(pending.begin(), rest.begin(), rest.end());
  }
  return current;
}

bool ResolvesInside(const fs::path& root, std::string_view relativePath) {
  fs::path location = RealLocation(root, relativePath);
  if (location.empty()) return false;
  fs::path relative = location.lexically_relative(root);
  return !relative.empty() && *relative.begin() != "..";
}

// Every name is checked before the first byte is written, so a hostile archive leaves
// nothing behind.
void RefuseUnsafeNames(const std::vector<std::string>& names, const fs::path& root) {
  for (const auto& name : names) {
    std::string relativePath = EntryRelativePath(name);
    if (IsAbsoluteName(relativePath) || ClimbsUp(relativePath) ||
        !ResolvesInside(root, relativePath))
      Fail("ExtraiZip: arquivo recusado, a entrada \"" + name + "\" sai da pasta de destino");
  }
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

  std::vector<std::string> EntryNames() const {
    zip_int64_t count = zip_get_num_entries(archive_, 0);
    std::vector<std::string> names;
    for (zip_int64_t i = 0; i < count; ++i) {
      const char* name = zip_get_name(archive_, static_cast<zip_uint64_t>(i), 0);
      if (!name) Fail(LastError("ler o nome da entrada " + std::to_string(i)));
      names.emplace_back(name);
    }
    return names;
  }

  // Writes the entry as a regular file (links stored in the archive become plain files).
  void ExtractFile(zip_uint64_t index, const fs::path& target) const {
    zip_file_t* entry = zip_fopen_index(archive_, index, 0);
    if (!entry) Fail(LastError("abrir a entrada " + target.filename().string()));
    UniqueFd file(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                         FileMode(index)));
    if (!file) {
      std::string reason = SystemError();
      zip_fclose(entry);
      Fail("ExtraiZip: não foi possível criar " + target.string() + ": " + reason);
    }
    std::string failure = CopyEntry(entry, file.get());
    zip_fclose(entry);
    // Closed by hand: a write the file system defers can still fail here.
    if (::close(file.release()) != 0 && failure.empty()) failure = SystemError();
    if (!failure.empty()) {
      std::error_code ignored;
      fs::remove(target, ignored);  // no half-written file is left behind
      Fail("ExtraiZip: falha ao extrair " + target.string() + ": " + failure);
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
  static std::string CopyEntry(zip_file_t* entry, int fd) {
    char buffer[64 * 1024];
    while (true) {
      zip_int64_t got = zip_fread(entry, buffer, sizeof buffer);
      if (got < 0) return zip_file_strerror(entry);
      if (got == 0) return {};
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

// Extracts every entry into the destination; gives the entry names in archive order (also
// when it fails after reading them) and returns the destination folder.
fs::path ExtractAll(const std::string& archive, const std::string& destination,
                    std::vector<std::string>& names) {
  ZipReader zip(archive);
  names = zip.EntryNames();
  fs::path root = DestinationRoot(archive, destination);
  RefuseUnsafeNames(names, root);
  fs::create_directories(root);
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::string relativePath = EntryRelativePath(names[i]);
    fs::path target = (root / relativePath).lexically_normal();
    if (IsDirectoryEntry(relativePath)) {
      fs::create_directories(target);
    } else {
      fs::create_directories(target.parent_path());
      zip.ExtractFile(i, target);
    }
  }
  return root;
}

}  // namespace

bool ExtraiZip(const std::string& archive, const std::string& destination, bool /*deleteAfter*/) {
  try {
    std::vector<std::string> names;
    ExtractAll(archive, destination, names);
    return true;
  } catch (...) {
    return false;
  }
}

bool ExtraiZip(const std::string& archive, const std::string& destination, bool deleteAfter,
               std::vector<std::string>& entryNames) {
  entryNames.clear();
  fs::path root = ExtractAll(archive, destination, entryNames);
  bool firstEntryExists =
      !entryNames.empty() && fs::exists(root / EntryRelativePath(entryNames.front()));
  if (firstEntryExists && deleteAfter) fs::remove(archive);
  return firstEntryExists;
}

}  // namespace velkor
