#pragma once
// Registering the host with systemd: one unit for the host process and one unit per
// service, whose start and stop ask the running host through `ctl`.

#include <iosfwd>
#include <string>
#include <vector>

#include "arquivo/reinicio_host.h"  // kUnidadeHost

namespace velkor {

struct UnidadeSystemd {
  std::string nome;   // file name, e.g. "VelkorBackup.service"
  std::string texto;  // file content
};

// The system user that runs the host of an installation root owns.
inline constexpr const char* kUsuarioDoHost = "velkor";

// Where and for whom the units are written.
struct InstalacaoSystemd {
  std::string root = "/";  // units go to <root>etc/systemd/system/
  bool silent = false;     // no confirmation text on stdout
  std::string executable;  // the host executable; empty: the running one
  std::string execDir;     // the installation's PastaExec; empty: PastaExec()
  bool runAsRoot = false;  // the host runs as root whoever owns the installation
};

// The account the host runs as.
struct ContaDoHost {
  std::string user;        // empty: root
  std::string home;        // its $HOME, below which its documents are; empty: unknown
  bool dedicated = false;  // kUsuarioDoHost: $HOME is the exec folder, set by the unit
};

// The eight units (the host's first, then the seven services in their fixed order).
std::vector<UnidadeSystemd> UnidadesSystemd(const std::string& executable,
                                            const std::string& execDir, const ContaDoHost& conta);

// /INSTALL: writes the units and, on the real root with systemd running, reloads systemd
// and enables them. Returns the exit code (0 done, 1 failed); errors go to err.
int InstalaServicos(const InstalacaoSystemd& options, std::ostream& out, std::ostream& err);

// /UNINSTALL: on the real root with systemd running, disables the units first; then removes
// the unit files. Returns the exit code.
int DesinstalaServicos(const InstalacaoSystemd& options, std::ostream& out, std::ostream& err);

}  // namespace velkor
