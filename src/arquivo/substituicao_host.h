#pragma once
// The host replacing its own executable with a newer download.

#include <string>

#include "common/trace.h"

namespace velkor {

// When the suite's installer is in the executable folder and runs on this machine, it is
// started with "-2" and does the replacement (refused while one already runs). Otherwise
// the host does it: FNovo must run and print the version it carries (`--version`), then it
// takes the installed host's place (TrocaExecutavel, the previous one kept as ".old" in the
// download folder) and a restart is asked for (reinicio_host.h; when nobody can restart
// the host, the log says it must be). FFinalizar is set once the installer was started or
// the file replaced. The installed host is the executable folder's file of the running
// executable's name; one that is not there (the host run from elsewhere) is not replaced.
// The packaged layout: the running executable lies outside the executable folder (or is
// only linked from it), in a folder the host cannot write or that root owns; the package
// manager, never the host, replaces it. FExecutavel: the running executable's path.
[[nodiscard]] bool HostDoGerenciadorDePacotes(std::string& FExecutavel);

// A packaged host (HostDoGerenciadorDePacotes) is never replaced, not even through the
// installer: the log says so, the download is dropped and the call succeeds.
[[nodiscard]] bool SubstituiHost(const std::string& FNovo, bool& FFinalizar, const Trace& trace);

}  // namespace velkor
