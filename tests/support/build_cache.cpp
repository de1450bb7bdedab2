/*
 * Gives all processes of one test-program build a folder that is made once and shared. The key
 * mixes the executable's stat identity with the caller's inputs, so a rebuild or changed inputs
 * select a new folder. The first process fills a hidden .making- folder under an exclusive flock
 * and renames it into place, and later processes find the ready one. FilesKey turns a list of
 * files into such an input string, and folders of the same name older than an hour are deleted
 * after each build.
 */
#include "support/build_cache.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <system_error>

namespace velkor::testing {
namespace fs = std::filesystem;
namespace {

// Inode, size and modification time to the nanosecond; a missing file gives "none", so creating it
// later changes the key.
std::string StatKey(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return "none";
  return std::to_string(st.st_ino) + "." + std::to_string(st.st_size) + "." +
         std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
}

// Folders of NAME left by earlier builds, once nobody can still be reading them.
void RemoveStale(const std::string& cache, const std::string& name, const std::string& keep) {
  std::error_code ec;
  // Anything last written more than an hour ago counts as stale.
  auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
  for (const auto& entry : fs::directory_iterator(cache, ec)) {
    std::string file = entry.path().filename().string();
    // Only folders starting with name- are candidates, and the one just made is kept; keep ends
    // with a slash, hence the one appended here.
    if (file.rfind(name + "-", 0) != 0 || entry.path().string() + "/" == keep) continue;
    if (fs::last_write_time(entry.path(), ec) < old) fs::remove_all(entry.path(), ec);
  }
}

class FolderLock {
 public:
  explicit FolderLock(const std::string& path)
      : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    // If flock fails, the file is closed so Held reports false.
    if (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~FolderLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_;
};

}  // namespace

std::string FilesKey(const std::vector<std::string>& paths) {
  std::string key;
  for (const auto& path : paths) key += StatKey(path) + ";";
  // The joined per-file keys are hashed, so the result is one decimal number however many paths
  // are given.
  return std::to_string(std::hash<std::string>{}(key));
}

std::string SharedPerBuild(const std::string& name, const std::string& inputs,
                           const std::function<bool(const std::string& folder)>& make) {
  std::error_code ec;
  // The cache lives beside the running executable; if its path cannot be read, an empty result
  // tells the caller to make its own.
  std::string program = fs::read_symlink("/proc/self/exe", ec).parent_path().string();
  if (ec) return "";
  std::string cache = program + "/test-cache/";
  fs::create_directories(cache, ec);
  if (ec) return "";
  std::string key = std::to_string(std::hash<std::string>{}(StatKey("/proc/self/exe") + inputs));
  std::string ready = cache + name + "-" + key + "/";
  // Checked once before taking the lock and again after it, since another process may have
  // finished the folder while this one waited.
  if (fs::exists(ready, ec)) return ready;
  FolderLock lock(cache + ".lock");
  if (!lock.Held()) return "";
  if (fs::exists(ready, ec)) return ready;
  std::string making = cache + ".making-" + name + "-" + key + "/";
  // Leftovers of a maker that stopped halfway are removed before building.
  fs::remove_all(making, ec);
  fs::create_directories(making);
  if (!make(making)) {
    fs::remove_all(making, ec);
    return "";
  }
  // Renaming publishes the finished folder in one step, so no process sees it half filled.
  fs::rename(making, ready);
  RemoveStale(cache, name, ready);
  return ready;
}

}  // namespace velkor::testing
