/*
 * Decides whether a path named from outside lies beneath a confinement root and outside every
 * forbidden place. OpenBeneath strips the root's prefix with RelativeTo, opens the root as an
 * O_PATH descriptor, and resolves the rest through openat2 with RESOLVE_BENEATH. When the kernel
 * answers ENOSYS it falls back to OpenByWalk. The real path of the opened file, read back from
 * /proc/self/fd, is then tested against the forbidden list. IsBeneath reaches the same decision
 * without opening anything: it canonicalizes the longest existing prefix with realpath and appends
 * the names that do not exist yet.
 */
#include "common/beneath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace velkor {
namespace {

std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::optional<std::string> RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  if (!::realpath(path.c_str(), resolved)) return std::nullopt;
  return std::string(resolved);
}

// The path's canonical form where it exists, its plain form otherwise.
std::string Canonical(const std::string& path) {
  // realpath fails for a path that does not exist, so a protected place that has not been created
  // yet is compared by its plain text.
  return RealPath(path).value_or(WithoutTrailingSlashes(path));
}

bool IsSameOrInside(const std::string& path, const std::string& folder) {
  if (path == folder) return true;
  // With "/" as the folder every absolute path is inside, while the general test below would
  // demand path[1] == '/' and fail.
  if (folder == "/") return true;
  // The '/' check keeps "/data2" from counting as inside "/data".
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
         path[folder.size()] == '/';
}

std::string OutsideRefusal(const std::string& path) {
  return path + " fora das pastas permitidas";
}

bool IsForbidden(const Confinement& confinement, const std::string& canonicalPath,
                 const std::string& path, std::string& refusal) {
  for (const auto& place : confinement.forbidden) {
    // A folder holding a protected place is refused too: a job that zips, copies or deletes
    // a folder works on all it holds.
    std::string protectedPlace = Canonical(place);
    // The second test catches a folder that holds a protected place. For example, canonicalPath
    // "/opt/app" is refused when "/opt/app/Config.ini" is forbidden.
    if (IsSameOrInside(canonicalPath, protectedPlace) ||
        IsSameOrInside(protectedPlace, canonicalPath)) {
      refusal = path + " é um local protegido";
      return true;
    }
  }
  return false;
}

// The part of path below root, when path starts with root (as given or canonical).
std::optional<std::string> RelativeTo(const std::string& root, const std::string& path) {
  // The path itself is not canonicalized here, so it may match the root either as written or as
  // realpath gives it. For example, root "/srv/link" resolves to "/srv/real", and a path under
  // either one is accepted.
  for (const std::string& form : {WithoutTrailingSlashes(root), Canonical(root)}) {
    if (form.empty()) continue;
    if (path == form) return std::string(".");
    std::string prefix = form == "/" ? form : form + "/";
    if (path.compare(0, prefix.size(), prefix) != 0) continue;
    std::string relative = path.substr(prefix.size());
    relative.erase(0, relative.find_first_not_of('/'));  // "root//name" is "root/name"
    // A path equal to the root plus slashes, such as "/srv/" under root "/srv", leaves nothing
    // after the prefix and becomes ".".
    return relative.empty() ? std::string(".") : relative;
  }
  return std::nullopt;
}

// The kernel's own confinement: no "..", no absolute link, no link climbing out.
int OpenAt2Beneath(int rootFd, const std::string& relative, int flags, mode_t mode) {
  open_how how{};
  how.flags = static_cast<__u64>(flags);
  // openat2 is given a mode only together with O_CREAT.
  how.mode = (flags & O_CREAT) ? mode : 0;
  // A climb out of rootFd makes the call fail with EXDEV, which OpenBeneath reports as outside the
  // permitted folders.
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  return static_cast<int>(::syscall(SYS_openat2, rootFd, relative.c_str(), &how, sizeof how));
}

// For kernels without openat2: a walk, one component at a time, that refuses "..", and every
// link (a link inside the tree is refused too: stricter, never looser).
int OpenByWalk(int rootFd, const std::string& relative, int flags, mode_t mode) {
  // Works on its own descriptor for the root, so folder can be replaced at each step while rootFd
  // stays open for the caller.
  UniqueFd folder(::openat(rootFd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder) return -1;
  std::size_t start = 0;
  while (true) {
    std::size_t slash = relative.find('/', start);
    std::string part = relative.substr(start, slash == std::string::npos ? slash : slash - start);
    // The last component is either the final one or one followed only by slashes, so "a/b/" opens
    // "b" with the caller's flags.
    bool last = slash == std::string::npos || relative.find_first_not_of('/', slash) ==
                                                  std::string::npos;
    if (part == "..") {
      errno = EXDEV;
      return -1;
    }
    if (last) return ::openat(folder.get(), part.empty() ? "." : part.c_str(), flags, mode);
    // Empty parts (from "a//b") and "." leave the walk in the current folder.
    if (!part.empty() && part != ".") {
      UniqueFd next(::openat(folder.get(), part.c_str(),
                             O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!next) {
        if (errno == ENOTDIR) errno = EXDEV;  // a link (or a file) where a folder should be
        return -1;
      }
      folder = std::move(next);
    }
    start = slash + 1;
  }
}

std::string PathOfDescriptor(int fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[PATH_MAX];
  // On failure this returns an empty text. IsForbidden then refuses whenever any forbidden place
  // is listed, because every absolute place counts as inside an empty folder text.
  ssize_t length = ::readlink(link, target, sizeof target - 1);
  if (length < 0) return {};
  return std::string(target, static_cast<std::size_t>(length));
}

}  // namespace

std::vector<std::string> ForbiddenPlacesOf(const std::string& execDir,
                                           const std::string& certificatesDir) {
  std::string exec = WithoutTrailingSlashes(execDir);
  std::vector<std::string> places{exec + "/Config.ini", exec + "/Config.ini.lock",
                                  exec + "/.firebird", exec + "/Log"};
  if (!certificatesDir.empty()) places.push_back(WithoutTrailingSlashes(certificatesDir));
  return places;
}

bool OpenBeneath(const Confinement& confinement, const std::string& path, int flags,
                 mode_t mode, UniqueFd& fd, std::string& refusal) {
  if (path.empty() || path.front() != '/') {
    refusal = OutsideRefusal(path);
    return false;
  }
  // With O_NOFOLLOW, a link as the last name fails with ELOOP, and that error turns into the
  // outside refusal below.
  flags |= O_NOFOLLOW | O_CLOEXEC;
  for (const auto& root : confinement.roots) {
    std::optional<std::string> relative = RelativeTo(root, path);
    if (!relative) continue;
    // A root that cannot be opened, for example a missing one, is skipped, so a later root may
    // still admit the path.
    UniqueFd rootFd(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!rootFd) continue;
    int opened = OpenAt2Beneath(rootFd.get(), *relative, flags, mode);
    // ENOSYS means the kernel has no openat2.
    if (opened < 0 && errno == ENOSYS) opened = OpenByWalk(rootFd.get(), *relative, flags, mode);
    if (opened < 0) {
      // EXDEV and ELOOP are how both resolvers report a climb out or a link, so they read as
      // outside. Any other error carries the system's text.
      refusal = (errno == EXDEV || errno == ELOOP) ? OutsideRefusal(path)
                                                    : path + ": " + std::strerror(errno);
      return false;
    }
    UniqueFd candidate(opened);
    // The check uses the descriptor's real path, so the place tested is the file actually opened.
    if (IsForbidden(confinement, PathOfDescriptor(candidate.get()), path, refusal)) return false;
    fd = std::move(candidate);
    return true;
  }
  refusal = OutsideRefusal(path);
  return false;
}

bool IsBeneath(const Confinement& confinement, const std::string& path, std::string& refusal) {
  if (path.empty() || path.front() != '/') {
    refusal = OutsideRefusal(path);
    return false;
  }
  // The longest part that exists is resolved (links followed); what is left must be plain
  // names, so nothing that does not exist yet can climb out later.
  std::string existing = WithoutTrailingSlashes(path);
  std::string rest;
  std::optional<std::string> resolved;
  // Climbs one name at a time until realpath succeeds. For example, "/srv/a/new/f" with only
  // "/srv/a" existing ends with resolved "/srv/a" and rest "new/f".
  while (!(resolved = RealPath(existing))) {
    std::size_t slash = existing.rfind('/');
    if (slash == std::string::npos) break;
    std::string name = existing.substr(slash + 1);
    // A "." or ".." among names that do not exist yet could lead elsewhere once they are created,
    // so the path is refused.
    if (name == ".." || name == ".") {
      refusal = OutsideRefusal(path);
      return false;
    }
    rest = rest.empty() ? name : name + "/" + rest;
    // A slash at position 0 means the parent is the file system's root.
    existing = slash == 0 ? "/" : existing.substr(0, slash);
  }
  if (!resolved) {
    refusal = OutsideRefusal(path);
    return false;
  }
  std::string canonical = rest.empty() ? *resolved
                                       : (*resolved == "/" ? "/" : *resolved + "/") + rest;
  for (const auto& root : confinement.roots) {
    std::optional<std::string> canonicalRoot = RealPath(root);
    // Roots are canonicalized too, so a root given through a link still matches. The first root
    // that contains the path decides the answer.
    if (canonicalRoot && IsSameOrInside(canonical, *canonicalRoot))
      return !IsForbidden(confinement, canonical, path, refusal);
  }
  refusal = OutsideRefusal(path);
  return false;
}

}  // namespace velkor
