#pragma once
// Putting a new executable in the place of an installed one.

#include <string>

#include "common/trace.h"

namespace velkor {

// Puts FNovo at FInstalado, keeping the previous file as FAnterior (replaced when there).
// The previous file is kept first (a hard link, or a copy on another disk); then the new
// one takes the path with one rename, so the path never lacks an executable: a failed
// rename leaves the installed file as it was. A new file on another disk is first copied
// beside the installed one. The new file gets the installed one's permissions without the
// setuid, setgid and sticky bits (0755 for a first installation) and, for root, the
// folder's owner. False with a log line when it was
// not replaced; should the path be empty afterwards, the previous file is brought back.
[[nodiscard]] bool TrocaExecutavel(const std::string& FNovo, const std::string& FInstalado,
                                   const std::string& FAnterior, const Trace& trace);

}  // namespace velkor
