#pragma once
// Registering the host with systemd: one unit for the host process and one unit per
// service, whose start and stop ask the running host through `ctl`.

#include <iosfwd>
#include <string>
#include <vector>

namespace velkor {

// Name of the host's own unit.
inline constexpr const char* kUnidadeHost = "VelkorServiceRDW.service";

struct UnidadeSystemd {
  std::string nome;   // file name, e.g. "VelkorBackup.service"
  std::string texto;  // file content
};

// Where and for whom the units are written.
struct InstalacaoSystemd {
  std::string root = "/";  // units go to <root>etc/systemd/system/
  bool silent = false;     // no confirmation text on stdout
  std::string executable;  // the host executable; empty: the running one
  std::string execDir;     // the installation's PastaExec; empty: PastaExec()
};

// The eight units (the host's first, then the seven services in their fixed order).
// user: the account the host runs as; empty runs it as root.
std::vector<UnidadeSystemd> UnidadesSystemd(const std::string& executable,
                                            const std::string& execDir,
                                            const std::string& user);

// /INSTALL: writes the units and, on the real root with systemd running, reloads systemd
// and enables them. Returns the exit code (0 done, 1 failed); errors go to err.
int InstalaServicos(const InstalacaoSystemd& options, std::ostream& out, std::ostream& err);

// /UNINSTALL: on the real root with systemd running, disables the units first; then removes
// the unit files. Returns the exit code.
int DesinstalaServicos(const InstalacaoSystemd& options, std::ostream& out, std::ostream& err);

}  // namespace velkor
