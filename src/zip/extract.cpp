#include "zip/extract.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string_view>

#include "common/log.h"
#include "common/unique_fd.h"
#include "zip/handle.h"
#include "zip/limits.h"
#include "zip/reader.h"

namespace velkor {
namespace fs = std::filesystem;
namespace {

constexpr mode_t kDefaultFileMode = 0644;
constexpr mode_t kFolderMode = 0755;

[[noreturn]] void Fail(const std::string& message) { throw std::runtime_error(message); }

std::string SystemError() { return std::strerror(errno); }

// Every byte to the file; false with errno when it cannot.
bool WriteAll(int fd, std::string_view bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return false;
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

// A file being extracted: no half-written file is left behind.
struct ExtractedFile {
  int folder;
  std::string name;
  bool kept = false;
  ~ExtractedFile() {
    if (!kept) ::unlinkat(folder, name.c_str(), 0);
  }
};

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
    archive_ = AbreZip(path, ZIP_RDONLY | ZIP_CHECKCONS,
                       "ExtraiZip: não foi possível abrir o ZIP " + path + ": ");
  }

  std::vector<EntradaDeclarada> Entries() const {
    std::vector<EntradaDeclarada> entries;
    for (std::uint64_t i = 0, count = NumeroDeEntradas(archive_.get()); i < count; ++i)
      entries.push_back(
          DescreveEntrada(archive_.get(), i, Failure("ler a entrada " + std::to_string(i))));
    return entries;
  }

  // Writes the entry as a regular file in the open folder (links stored in the archive
  // become plain files); no more than its declared size is written.
  void ExtractFile(std::uint64_t index, int folder, const std::string& fileName,
                   const fs::path& shown, std::uint64_t declaredSize) const {
    LeituraDeEntrada entry(archive_.get(), index, Failure("abrir a entrada " + fileName));
    // Non-blocking: a FIFO planted under the name fails instead of waiting for a reader.
    UniqueFd file(::openat(folder, fileName.c_str(),
                           O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                           ModoDaEntrada(archive_.get(), index, kDefaultFileMode)));
    struct stat info {};
    std::string failure;
    if (!file || ::fstat(file.get(), &info) != 0)
      failure = SystemError();
    else if (!S_ISREG(info.st_mode))
      failure = "não é um arquivo comum";
    if (!failure.empty())
      Fail("ExtraiZip: não foi possível criar " + shown.string() + ": " + failure);
    const std::string falha = "ExtraiZip: falha ao extrair " + shown.string() + ": ";
    ExtractedFile extracted{folder, fileName};
    entry.LeAteOFim(
        [&](std::string_view block) {
          if (!WriteAll(file.get(), block)) Fail(falha + SystemError());
        },
        falha, declaredSize);
    // Closed by hand: a write the file system defers can still fail here.
    if (::close(file.release()) != 0) Fail(falha + SystemError());
    extracted.kept = true;
  }

 private:
  std::string Failure(const std::string& action) const {
    return "ExtraiZip: não foi possível " + action + " de " + path_ + ": ";
  }

  std::string path_;
  ZipHandle archive_;
};

std::vector<std::string> NamesOf(const std::vector<EntradaDeclarada>& entries) {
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
  std::vector<EntradaDeclarada> entries = zip.Entries();
  names = NamesOf(entries);
  root = DestinationRoot(archive, destination);
  RefuseUnsafeNames(names, root);
  if (std::string refusal = LimiteExcedido(entries, root, LimitesConfigurados());
      !refusal.empty()) {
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
