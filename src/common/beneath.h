#pragma once
// Paths that outside input names (a database row, a peer's answer), opened only beneath the
// folders the host owns for that purpose.
//
// A row of the shared database may choose which of the host's files a job works on, never a
// file elsewhere: a path is accepted when it resolves beneath one of the confinement's roots
// without a link leading out and without a ".." climbing out, and it is not one of the places
// the host never hands out (its settings, its engine's root, the certificates, the log), even
// when those lie beneath a root. Opening goes through descriptors (openat2 with
// RESOLVE_BENEATH where the kernel has it, otherwise a walk that refuses every link), so the
// file checked is the file used.

#include <sys/types.h>

#include <string>
#include <vector>

#include "common/unique_fd.h"

namespace velkor {

struct Confinement {
  // Absolute folders a path may lie beneath. A root that does not exist admits nothing.
  std::vector<std::string> roots;
  // Absolute files or folders never opened, even beneath a root (a folder covers its tree,
  // and a folder holding one of them is refused as well).
  std::vector<std::string> forbidden;
};

// The places of an installation no row may ever name: Config.ini, the engine's root
// (.firebird/), the log folder and the certificates' folder.
std::vector<std::string> ForbiddenPlacesOf(const std::string& execDir,
                                           const std::string& certificatesDir);

// Opens path (absolute) with flags (O_NOFOLLOW and O_CLOEXEC are added; O_CREAT takes mode)
// when it lies beneath a root and is not forbidden. False with the refusal's text
// ("<path> fora das pastas permitidas", "... é um local protegido") when it is not; a path
// beneath a root that cannot be opened (missing, no permission) is also false, with the
// system's reason.
[[nodiscard]] bool OpenBeneath(const Confinement& confinement, const std::string& path,
                               int flags, mode_t mode, UniqueFd& fd, std::string& refusal);

// The same decision for a path handed to another program (gbak, zip) or created later: true
// when its existing part resolves beneath a root without leaving it and it is not forbidden.
// A name that does not exist yet is judged by its folder.
[[nodiscard]] bool IsBeneath(const Confinement& confinement, const std::string& path,
                             std::string& refusal);

}  // namespace velkor
