#include "common/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>
#include <utility>

#include "common/unique_fd.h"
#include "common/utf8.h"

namespace velkor {
namespace {

constexpr int kOpenFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

bool IsDotEntry(std::string_view name) { return name == "." || name == ".."; }

// Works on descriptors and never follows a link, so a link inside the tree (or one put
// there while we delete) is removed itself and nothing outside the tree is touched.
void DeleteFolderContents(UniqueFd folderFd);

void DeleteEntry(int parentFd, const char* name) {
  struct stat info {};
  if (fstatat(parentFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (!S_ISDIR(info.st_mode)) {
    unlinkat(parentFd, name, 0);
    return;
  }
  UniqueFd childFd(openat(parentFd, name, kOpenFolderFlags));
  if (!childFd) return;
  DeleteFolderContents(std::move(childFd));
  unlinkat(parentFd, name, AT_REMOVEDIR);
}

void DeleteFolderContents(UniqueFd folderFd) {
  DIR* folder = fdopendir(folderFd.get());
  if (!folder) return;
  folderFd.release();  // the folder stream owns it now and closedir closes it
  while (dirent* entry = readdir(folder))
    if (!IsDotEntry(entry->d_name)) DeleteEntry(dirfd(folder), entry->d_name);
  closedir(folder);
}

std::string WithoutTrailingSeparators(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::size_t FileNameStart(const std::string& path) {
  std::size_t separator = path.rfind('/');
  return separator == std::string::npos ? 0 : separator + 1;
}

// Position of the extension's dot in the path, or npos; a dot in a folder name is no
// extension.
std::size_t ExtensionStart(const std::string& path) {
  std::size_t dot = path.rfind('.');
  return dot == std::string::npos || dot < FileNameStart(path) ? std::string::npos : dot;
}

}  // namespace

void DeleteDir(const std::string& folder) {
  std::string path = WithoutTrailingSeparators(folder);
  if (path.empty() || path == "/") return;
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return;
  if (S_ISLNK(info.st_mode)) {
    unlink(path.c_str());
    return;
  }
  if (!S_ISDIR(info.st_mode)) return;
  UniqueFd folderFd(open(path.c_str(), kOpenFolderFlags));
  if (!folderFd) return;
  DeleteFolderContents(std::move(folderFd));
  rmdir(path.c_str());
}

std::int64_t TamanhoArquivo(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return -1;
  return static_cast<std::int64_t>(info.st_size);
}

std::string CorrectFileName(const std::string& text) {
  std::string result = Trim(text);
  for (char forbidden : std::string_view("/?\"*:|")) {
    std::size_t at = result.find(forbidden);
    if (at != std::string::npos) result.erase(at, 1);
  }
  return result;
}

std::string ExtractFileNameOnly(const std::string& path) {
  std::string name = path.substr(FileNameStart(path));
  std::size_t dot = ExtensionStart(name);
  if (dot == std::string::npos) return name;
  std::string extension = name.substr(dot);
  return name.erase(name.find(extension), extension.size());
}

std::string NameOnly(const std::string& path) {
  std::size_t dot = ExtensionStart(path);
  return dot == std::string::npos ? path : path.substr(0, dot);
}

void GiveToOwnerOf(int fd, const std::string& model) {
  if (::geteuid() != 0) return;
  struct stat owner {};
  if (::stat(model.c_str(), &owner) != 0) return;
  static_cast<void>(::fchown(fd, owner.st_uid, owner.st_gid));  // best effort, as said
}

}  // namespace velkor
