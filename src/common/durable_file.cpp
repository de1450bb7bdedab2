#include "common/durable_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>
#include <vector>

namespace velkor {
namespace {

constexpr const char* kTemporarySuffix = ".tmp";
// Rounds of "the temporary name is taken": each one removes a leftover or waits for a live
// writer, so more than a few means something keeps putting files there.
constexpr int kClaimRounds = 100;

[[noreturn]] void FailWriting(const std::string& shown) {
  throw std::system_error(errno, std::generic_category(), "Não foi possível gravar " + shown);
}

// The folder of a path and the name in it.
std::pair<std::string, std::string> FolderAndName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether `name` in the folder still is the open file: a writer's file may have been taken
// for a leftover and removed between its creation and its lock.
bool StillNamed(int folder, const std::string& name, int fd) {
  struct stat named {};
  struct stat open {};
  return ::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         ::fstat(fd, &open) == 0 && SameFile(named, open);
}

// The writer's own lock on its file, for as long as it lives. False when the file system has
// no locks.
bool Lock(int fd) {
  while (::flock(fd, LOCK_EX) != 0)
    if (errno != EINTR) return false;
  return true;
}

// Whether a live writer holds the file: waits for it to let go when asked to, else only
// looks. A file system without locks holds nothing.
bool HeldByWriter(int fd, bool wait) {
  while (::flock(fd, wait ? LOCK_EX : LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK && !wait) return true;
    if (errno != EINTR) return false;
  }
  return false;
}

// Takes away what lies at the temporary name unless a live writer holds it: a file that
// nobody holds any more is a killed writer's, anything else (a link, a FIFO) was put there
// by someone else and is removed, never followed. With `wait`, waits while a live writer
// holds it. False when what is there cannot be removed (a folder).
bool RemoveLeftover(int folder, const std::string& name, bool wait) {
  UniqueFd held(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!held && errno == ENOENT) return true;
  if (held) {
    if (HeldByWriter(held.get(), wait)) return true;
    // Its writer may have renamed it meanwhile, and another writer taken the name.
    if (!StillNamed(folder, name, held.get())) return true;
  }
  return ::unlinkat(folder, name.c_str(), 0) == 0 || errno == ENOENT;
}

// Gives the unnamed file open at fd the name; false with errno when it cannot.
bool Link(int fd, int folder, const std::string& name) {
  // The way open(2) documents for users without CAP_DAC_READ_SEARCH; without /proc, the
  // descriptor itself (root only).
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, self.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
  if (errno != ENOENT) return false;
  return ::linkat(fd, "", folder, name.c_str(), AT_EMPTY_PATH) == 0;
}

// A rename that never replaces; file systems without it (network shares, FAT) get a check
// and a plain rename instead.
bool RenameIfFree(int folder, const std::string& from, const std::string& to) {
  if (::renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
  struct stat there {};
  if (::fstatat(folder, to.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0) {
    errno = EEXIST;
    return false;
  }
  return ::renameat(folder, from.c_str(), folder, to.c_str()) == 0;
}

// The mode and owner of the file the new one replaces; a new file made by root takes the
// owner of its folder, so that the installation's owner can use it later. False with errno.
bool KeepModeAndOwner(int fd, int folder, const std::string& name) {
  struct stat old {};
  if (::fstatat(folder, name.c_str(), &old, 0) != 0) {
    if (::geteuid() == 0 && ::fstat(folder, &old) == 0)
      static_cast<void>(::fchown(fd, old.st_uid, old.st_gid));  // best effort, as said
    return true;
  }
  if (::fchmod(fd, old.st_mode & 07777) != 0) return false;
  if (old.st_uid == ::geteuid() && old.st_gid == ::getegid()) return true;
  // EPERM: not root, the writer's owner it is.
  return ::fchown(fd, old.st_uid, old.st_gid) == 0 || errno == EPERM;
}

}  // namespace

DurableFile::DurableFile(int folderFd, std::string name, std::string shownPath,
                         const DurableFileOptions& options)
    : folder_(folderFd),
      name_(std::move(name)),
      temporary_(name_ + kTemporarySuffix),
      shown_(std::move(shownPath)),
      options_(options) {
  Create();
}

DurableFile::DurableFile(const std::string& path, const DurableFileOptions& options)
    : options_(options) {
  auto [folder, name] = FolderAndName(path);
  name_ = std::move(name);
  temporary_ = name_ + kTemporarySuffix;
  shown_ = path;
  errno = EISDIR;
  if (name_.empty()) Fail();
  ownFolder_.reset(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!ownFolder_) Fail();
  folder_ = ownFolder_.get();
  Create();
}

DurableFile::~DurableFile() {
  if (!done_) Discard();
}

void DurableFile::Fail() const { FailWriting(shown_); }

// An unnamed file where the file system has them, else "<name>.tmp" created here and locked.
// Either way a killed writer's "<name>.tmp" goes first.
void DurableFile::Create() {
  if (!options_.namedTemporary) {
    file_.reset(::openat(folder_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, options_.mode));
    if (!file_ && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) Fail();
    if (file_) {
      static_cast<void>(Lock(file_.get()));
      // Best effort: the name is needed only to replace a file, and Commit tries again.
      static_cast<void>(RemoveLeftover(folder_, temporary_, false));
    }
  }
  for (int round = 0; !file_ && round < kClaimRounds; ++round) {
    file_.reset(::openat(folder_, temporary_.c_str(),
                         O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, options_.mode));
    if (!file_) {
      if (errno != EEXIST || !RemoveLeftover(folder_, temporary_, true)) Fail();
      continue;
    }
    if (Lock(file_.get()) && !StillNamed(folder_, temporary_, file_.get())) file_.reset();
    named_ = static_cast<bool>(file_);
  }
  errno = EEXIST;
  if (!file_) Fail();
  if (options_.exactMode && ::fchmod(file_.get(), options_.mode) != 0) {
    const int error = errno;
    Discard();  // no destructor runs for a constructor that throws
    errno = error;
    Fail();
  }
}

void DurableFile::Write(std::string_view bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(file_.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail();
    done += static_cast<std::size_t>(n);
  }
}

bool DurableFile::CopyFrom(int sourceFd, const std::string& shownSource, std::uint64_t maxBytes) {
  std::vector<char> block(1 << 20);
  for (std::uint64_t copied = 0;;) {
    const ssize_t got = ::read(sourceFd, block.data(), block.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0)
      throw std::system_error(errno, std::generic_category(),
                              "Não foi possível ler " + shownSource);
    if (got == 0) return true;
    copied += static_cast<std::uint64_t>(got);
    if (copied > maxBytes) return false;
    Write({block.data(), static_cast<std::size_t>(got)});
  }
}

// The content and the mode on disk before the file takes any name of the folder.
void DurableFile::Finish() {
  if (options_.keepsReplaced && !KeepModeAndOwner(file_.get(), folder_, name_)) Fail();
  if (!options_.deferredSync && ::fsync(file_.get()) != 0) Fail();
}

// The unnamed file, complete, becomes "<name>.tmp" to be renamed over the name: a leftover
// there goes first, and a live writer's is waited for.
void DurableFile::ClaimTemporaryName() {
  for (int round = 0; !named_ && round < kClaimRounds; ++round) {
    if (Link(file_.get(), folder_, temporary_)) {
      named_ = true;
    } else if (errno != EEXIST || !RemoveLeftover(folder_, temporary_, true)) {
      Fail();
    }
  }
  errno = EEXIST;
  if (!named_) Fail();
}

void DurableFile::Commit() {
  Finish();
  // A free name takes the unnamed file with one link; a name in use is replaced by a rename.
  if (!named_ && Link(file_.get(), folder_, name_)) {
    Committed();
    return;
  }
  if (!named_ && errno != EEXIST) Fail();
  ClaimTemporaryName();
  if (::renameat(folder_, temporary_.c_str(), folder_, name_.c_str()) != 0) Fail();
  Committed();
}

bool DurableFile::CommitNew() {
  Finish();
  const bool placed =
      named_ ? RenameIfFree(folder_, temporary_, name_) : Link(file_.get(), folder_, name_);
  if (!placed) {
    if (errno != EEXIST) Fail();
    Discard();
    return false;
  }
  Committed();
  return true;
}

// The name is the file's now; the lock goes with the descriptor, and the folder's new entry
// is synced (a file system that cannot sync a folder answers EINVAL).
void DurableFile::Committed() {
  done_ = true;
  file_.reset();
  if (!options_.deferredSync && ::fsync(folder_) != 0 && errno != EINVAL) Fail();
}

// The file goes: an unnamed one with its descriptor, a named one while it is still held.
void DurableFile::Discard() {
  done_ = true;
  if (named_ && file_ && StillNamed(folder_, temporary_, file_.get()))
    ::unlinkat(folder_, temporary_.c_str(), 0);
  file_.reset();
}

void WriteFileDurably(const std::string& path, std::string_view bytes,
                      const DurableFileOptions& options) {
  DurableFile file(path, options);
  file.Write(bytes);
  file.Commit();
}

void WriteFileDurably(int folderFd, const std::string& name, const std::string& shownPath,
                      std::string_view bytes, const DurableFileOptions& options) {
  DurableFile file(folderFd, name, shownPath, options);
  file.Write(bytes);
  file.Commit();
}

void SyncFileSystemOf(const std::string& path) {
  UniqueFd there(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!there || ::syncfs(there.get()) != 0) FailWriting(path);
}

}  // namespace velkor
