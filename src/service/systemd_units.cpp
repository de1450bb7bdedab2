#include "service/systemd_units.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <system_error>

#include "common/folders.h"
#include "common/run_program.h"
#include "common/trace.h"
#include "service/service_catalog.h"

namespace velkor {
namespace fs = std::filesystem;
namespace {

// The host's display name: that of the base service every service inherits from.
constexpr const char* kExibicaoHost = "Velkor - Serviço RDW";
// A stop waits for the running tick of the service, and a backup tick may be long.
constexpr const char* kTempoParada = "30min";
// The host pings every half of it while no tick is stuck (service/watchdog.h); the longest
// quiet phase of a tick has its own, longer limit, LimiteSemProgresso.
constexpr const char* kWatchdog = "120s";
// A service unit's start waits this long for the host to open its control socket.
constexpr int kEsperaHostSegundos = 60;
constexpr const char* kSystemctl = "/usr/bin/systemctl";
constexpr const char* kUseradd = "/usr/sbin/useradd";
constexpr const char* kChown = "/usr/bin/chown";
constexpr const char* kNoLogin = "/usr/sbin/nologin";
constexpr const char* kGrupoFirebird = "firebird";

std::string UnitFolder(const std::string& root) {
  return WithDelim(root.empty() ? "/" : root) + "etc/systemd/system/";
}

// Writing to the machine's own configuration (not a test or image root)?
bool IsRealRoot(const std::string& root) {
  std::error_code ec;
  fs::path canonical = fs::weakly_canonical(root.empty() ? "/" : root, ec);
  return !ec && canonical == "/";
}

bool SystemdRuns() {
  std::error_code ec;
  return fs::is_directory("/run/systemd/system", ec);
}

// systemd expands "%" specifiers in most settings and "$" variables in command lines.
std::string EscapeSpecifiers(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '%' ? std::string("%%") : std::string(1, c);
  return out;
}

// One word of a setting that systemd splits into words: quoted when it holds blanks or
// quotes, specifiers doubled; in Exec lines "$" too, which there names a variable.
std::string QuotedWord(const std::string& word, bool execLine) {
  std::string escaped;
  bool quote = word.empty();
  for (char c : word) {
    if (c == '%') escaped += "%%";
    else if (c == '$' && execLine) escaped += "$$";
    else if (c == '\\' || c == '"') escaped += std::string("\\") + c;
    else escaped += c;
    if (c == ' ' || c == '\t' || c == '"' || c == '\'' || c == '\\' || c == ';') quote = true;
  }
  return quote ? "\"" + escaped + "\"" : escaped;
}

std::string ExecWord(const std::string& word) { return QuotedWord(word, true); }

std::string ExecLine(const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& word : words) line += (line.empty() ? "" : " ") + ExecWord(word);
  return line;
}

std::string UserLine(const std::string& user) {
  return user.empty() ? std::string() : "User=" + user + "\n";
}

std::string WithoutDelim(const std::string& folder) {
  std::string path = fs::path(folder).lexically_normal().string();
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The installation's database folder: <exec>/../Base.
std::string BaseFolder(const std::string& execDir) {
  return (fs::path(WithoutDelim(execDir)).parent_path() / "Base").string();
}

bool IsBelowAny(const std::string& path, const std::vector<std::string>& folders) {
  for (const std::string& folder : folders) {
    fs::path relative = fs::path(WithoutDelim(path)).lexically_relative(folder);
    if (!relative.empty() && *relative.begin() != "..") return true;
  }
  return false;
}

// The folders the host writes: its own, the databases' and its documents'.
std::vector<std::string> PastasDoHost(const std::string& execDir, const ContaDoHost& conta) {
  std::vector<std::string> folders = {WithoutDelim(execDir), BaseFolder(execDir)};
  if (!conta.home.empty() && !conta.dedicated) folders.push_back(WithoutDelim(conta.home));
  return folders;
}

// ProtectSystem=full makes these read-only; an installation below them stays writable.
std::string ReadWritePathLines(const std::vector<std::string>& folders) {
  const std::vector<std::string> readOnly = {"/usr", "/boot", "/efi", "/etc"};
  std::string lines;
  for (const std::string& folder : folders)
    if (IsBelowAny(folder, readOnly))
      lines += "ReadWritePaths=" + QuotedWord("-" + folder, false) + "\n";
  return lines;
}

// $HOME of the host, below which its documents go.
std::string HomeDoHost(const ContaDoHost& conta, const std::string& execDir) {
  return conta.dedicated ? WithoutDelim(execDir) : conta.home;
}

// The homes become read-only only when nothing the host writes, its documents folder
// included, is below them; an unknown $HOME leaves them alone.
std::string ProtectHomeLine(const std::vector<std::string>& folders, const std::string& home) {
  const std::vector<std::string> homes = {"/home", "/root", "/run/user"};
  if (home.empty() || IsBelowAny(home, homes)) return {};
  for (const std::string& folder : folders)
    if (IsBelowAny(folder, homes)) return {};
  return "ProtectHome=read-only\n";
}

// The embedded Firebird engine keeps its locks in /tmp/firebird (mode 0770, group
// firebird), shared by every program that opens the same database files: a user other
// than root needs the group, and the private /tmp gets the real folder.
std::string FirebirdLines(const ContaDoHost& conta) {
  std::string lines = "BindPaths=-/tmp/firebird\n";
  if (!conta.user.empty() && getgrnam(kGrupoFirebird) != nullptr)
    lines += std::string("SupplementaryGroups=") + kGrupoFirebird + "\n";
  return lines;
}

// What the host needs none of: it runs gbak, zip and the embedded engine, reads and writes
// its folders, documents and shares, and talks HTTP, SMTP and Firebird over the network.
// /proc stays whole: the host looks for the suite's programs among all processes.
std::string HardeningLines(const std::string& execDir, const ContaDoHost& conta) {
  std::vector<std::string> folders = PastasDoHost(execDir, conta);
  std::string lines =
      "UMask=0027\n"
      // The memory holds passwords and certificates: no core file keeps them.
      "LimitCORE=0\n"
      "NoNewPrivileges=yes\n"
      "PrivateTmp=yes\n" +
      FirebirdLines(conta) +
      "PrivateDevices=yes\n"
      // Shares the administrator mounts later still reach the host.
      "PrivateMounts=yes\n"
      "ProtectSystem=full\n" +
      ReadWritePathLines(folders) + ProtectHomeLine(folders, HomeDoHost(conta, execDir)) +
      "ProtectKernelTunables=yes\n"
      "ProtectKernelModules=yes\n"
      "ProtectKernelLogs=yes\n"
      "ProtectControlGroups=yes\n"
      "ProtectClock=yes\n"
      "ProtectHostname=yes\n"
      "RestrictSUIDSGID=yes\n"
      "RestrictRealtime=yes\n"
      "RestrictNamespaces=yes\n"
      "LockPersonality=yes\n"
      "SystemCallArchitectures=native\n"
      // Netlink: the machine's own addresses are read through it.
      "RestrictAddressFamilies=AF_UNIX AF_INET AF_INET6 AF_NETLINK\n";
  // Root was asked for on purpose and keeps its powers; any other user needs none.
  if (!conta.user.empty()) lines += "CapabilityBoundingSet=\n";
  // The engine keeps no System V objects; a person's account may, and keeps them.
  if (conta.dedicated) lines += "RemoveIPC=yes\n";
  return lines;
}

std::string EnvironmentLine(const ContaDoHost& conta, const std::string& execDir) {
  if (!conta.dedicated) return {};
  return "Environment=" + QuotedWord("HOME=" + HomeDoHost(conta, execDir), false) + "\n";
}

constexpr const char* kHeader =
    "# Written by VelkorServiceRDW /INSTALL and removed by /UNINSTALL; edits are lost at the\n"
    "# next /INSTALL.\n";

UnidadeSystemd HostUnit(const std::string& executable, const std::string& execDir,
                        const ContaDoHost& conta) {
  std::string text = std::string(kHeader) +
                     "[Unit]\n"
                     "Description=" + EscapeSpecifiers(kExibicaoHost) + "\n"
                     "Wants=network-online.target\n"
                     "After=network-online.target\n"
                     "\n"
                     "[Service]\n"
                     // READY=1 once the services are started, then the watchdog's pings.
                     "Type=notify\n"
                     "NotifyAccess=main\n"
                     "WatchdogSec=" + std::string(kWatchdog) + "\n"
                     "ExecStart=" + ExecLine({executable, "--exec-dir", execDir}) + "\n" +
                     UserLine(conta.user) + EnvironmentLine(conta, execDir) +
                     HardeningLines(execDir, conta) +
                     // Also after the watchdog killed a host whose tick was stuck.
                     "Restart=on-failure\n"
                     "RestartSec=10s\n"
                     "KillSignal=SIGTERM\n"
                     // Only the host gets SIGTERM: a running backup's gbak or zip must be
                     // allowed to end with the tick that waits for it.
                     "KillMode=mixed\n"
                     "TimeoutStopSec=" + std::string(kTempoParada) + "\n"
                     "\n"
                     "[Install]\n"
                     "WantedBy=multi-user.target\n";
  return {kUnidadeHost, text};
}

UnidadeSystemd ServiceUnit(const ServicoInfo& servico, const std::string& executable,
                           const std::string& execDir, const std::string& user) {
  std::vector<std::string> ctl = {executable, "--exec-dir", execDir, "ctl"};
  std::vector<std::string> start = ctl, stop = ctl;
  start.insert(start.end(), {"--wait", std::to_string(kEsperaHostSegundos), "start", servico.nome});
  stop.insert(stop.end(), {"stop", servico.nome});
  std::string text = std::string(kHeader) +
                     "[Unit]\n"
                     "Description=" + EscapeSpecifiers(servico.exibicao) + "\n"
                     "BindsTo=" + kUnidadeHost + "\n"
                     "After=" + kUnidadeHost + "\n"
                     "\n"
                     "[Service]\n"
                     "Type=oneshot\n"
                     "RemainAfterExit=yes\n"
                     "ExecStart=" + ExecLine(start) + "\n"
                     // A host that is gone has stopped the service already.
                     "ExecStop=-" + ExecLine(stop) + "\n" +
                     UserLine(user) +
                     "LimitCORE=0\n"
                     "TimeoutStartSec=5min\n"
                     "TimeoutStopSec=" + kTempoParada + "\n"
                     "\n"
                     "[Install]\n"
                     "WantedBy=" + kUnidadeHost + "\n";
  return {servico.nome + ".service", text};
}

std::string RunningExecutable() {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : self.string();
}

// The account that owns the installation runs the host; when root owns it, the system
// user kUsuarioDoHost, whose documents go below the exec folder. Root only when asked for.
ContaDoHost ContaParaOHost(const InstalacaoSystemd& options, const std::string& execDir) {
  if (options.runAsRoot) {
    const passwd* root = getpwuid(0);
    return {"", root != nullptr && root->pw_dir != nullptr ? root->pw_dir : "/root", false};
  }
  struct stat info {};
  if (stat(execDir.c_str(), &info) != 0 || info.st_uid == 0) return {kUsuarioDoHost, "", true};
  const passwd* account = getpwuid(info.st_uid);
  // An installation given to it by an earlier /INSTALL keeps its documents where they are.
  if (account != nullptr && std::string(account->pw_name) == kUsuarioDoHost)
    return {kUsuarioDoHost, "", true};
  if (account != nullptr)
    return {account->pw_name, account->pw_dir != nullptr ? account->pw_dir : "", false};
  return {std::to_string(info.st_uid), "", false};
}

std::vector<std::string> UnitNames() {
  std::vector<std::string> names = {kUnidadeHost};
  for (const ServicoInfo& servico : ServicosDoHost()) names.push_back(servico.nome + ".service");
  return names;
}

std::string Joined(const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& word : words) line += (line.empty() ? "" : " ") + word;
  return line;
}

// Runs the program with the words; no shell is involved. What it did is judged by the
// caller from what it left behind; a failure is only logged.
bool Run(const std::string& program, const std::vector<std::string>& words, const Trace& trace) {
  trace.Step(fs::path(program).filename().string(), Joined(words));
  ProgramCall call;
  call.program = program;
  call.arguments = words;
  call.captureStderr = true;
  ProgramOutcome outcome = RunProgram(call);
  if (!outcome.Succeeded())
    trace.Error(program + ": " + outcome.Describe() + " " + outcome.stderrText);
  return outcome.Succeeded();
}

void Systemctl(const std::vector<std::string>& words, const Trace& trace) {
  static_cast<void>(Run(kSystemctl, words, trace));
}

// Creates the host's system user when missing and gives it the installation's folders
// (only the owner changes: the groups, firebird's among them, keep their access).
bool PreparaUsuarioDoHost(const std::string& execDir, const Trace& trace, std::string& error) {
  if (getpwnam(kUsuarioDoHost) == nullptr &&
      !Run(kUseradd, {"--system", "--no-create-home", "--shell", kNoLogin, kUsuarioDoHost},
           trace)) {
    error = std::string("cannot create the system user ") + kUsuarioDoHost;
    return false;
  }
  std::vector<std::string> words = {"-R", "-h", kUsuarioDoHost};
  for (const std::string& folder : {WithoutDelim(execDir), BaseFolder(execDir)}) {
    std::error_code ec;
    if (fs::is_directory(folder, ec)) words.push_back(folder);
  }
  if (!Run(kChown, words, trace)) {
    error = std::string("cannot give the installation's folders to ") + kUsuarioDoHost;
    return false;
  }
  return true;
}

// What `systemctl enable` leaves behind: the links that make a unit start with its target.
std::vector<fs::path> EnableLinks(const std::string& folder) {
  std::vector<fs::path> links = {fs::path(folder) / "multi-user.target.wants" / kUnidadeHost};
  for (const ServicoInfo& servico : ServicosDoHost())
    links.push_back(fs::path(folder) / (std::string(kUnidadeHost) + ".wants") /
                    (servico.nome + ".service"));
  return links;
}

bool AllLinksAre(const std::vector<fs::path>& links, bool present) {
  for (const fs::path& link : links) {
    std::error_code ec;
    if (fs::is_symlink(link, ec) != present) return false;
  }
  return true;
}

bool WriteUnit(const std::string& folder, const UnidadeSystemd& unit, std::string& error) {
  fs::path target = fs::path(folder) / unit.nome;
  fs::path temporary = target;
  temporary += ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << unit.texto;
    if (!out.flush()) {
      error = "cannot write " + temporary.string();
      return false;
    }
  }
  std::error_code ec;
  fs::permissions(temporary, fs::perms::owner_read | fs::perms::owner_write |
                                 fs::perms::group_read | fs::perms::others_read, ec);
  fs::rename(temporary, target, ec);
  if (ec) {
    error = "cannot write " + target.string() + ": " + ec.message();
    fs::remove(temporary, ec);
    return false;
  }
  return true;
}

std::string NameList() {
  std::string list;
  for (const std::string& name : UnitNames()) list += (list.empty() ? "" : ", ") + name;
  return list;
}

}  // namespace

std::vector<UnidadeSystemd> UnidadesSystemd(const std::string& executable,
                                            const std::string& execDir, const ContaDoHost& conta) {
  std::vector<UnidadeSystemd> units = {HostUnit(executable, execDir, conta)};
  for (const ServicoInfo& servico : ServicosDoHost())
    units.push_back(ServiceUnit(servico, executable, execDir, conta.user));
  return units;
}

int InstalaServicos(const InstalacaoSystemd& options, std::ostream& out, std::ostream& err) {
  Trace trace("ServiceHost.Install");
  std::string folder = UnitFolder(options.root);
  std::string executable = options.executable.empty() ? RunningExecutable() : options.executable;
  std::string execDir = options.execDir.empty() ? PastaExec() : WithDelim(options.execDir);
  trace.Detail("Pasta", folder);
  trace.Detail("Executavel", executable);
  trace.Detail("PastaExec", execDir);

  ContaDoHost conta = ContaParaOHost(options, execDir);
  trace.Detail("Usuario", conta.user.empty() ? "root" : conta.user);

  std::error_code ec;
  fs::create_directories(folder, ec);
  std::string error = executable.empty() ? "cannot find the running executable" : "";
  // Below another root the system's users and folders are not ours to change.
  if (error.empty() && conta.dedicated && IsRealRoot(options.root))
    static_cast<void>(PreparaUsuarioDoHost(execDir, trace, error));
  for (const UnidadeSystemd& unit : UnidadesSystemd(executable, execDir, conta))
    if (!error.empty() || !WriteUnit(folder, unit, error)) break;
  if (!error.empty()) {
    trace.Error(error);
    trace.Result(false);
    err << "VelkorServiceRDW /INSTALL: " << error << "\n";
    return 1;
  }

  std::string outcome;
  if (!IsRealRoot(options.root)) {
    outcome = "not enabled: written below " + options.root + ", not on this system's root";
  } else if (!SystemdRuns()) {
    outcome = "not enabled: systemd is not running on this machine";
  } else {
    Systemctl({"daemon-reload"}, trace);
    std::vector<std::string> enable = UnitNames();
    enable.insert(enable.begin(), "enable");
    Systemctl(enable, trace);
    if (!AllLinksAre(EnableLinks(folder), true)) {
      trace.Error("systemctl enable did not enable every unit");
      trace.Result(false);
      err << "VelkorServiceRDW /INSTALL: units written to " << folder
          << ", but `systemctl enable` did not enable all of them\n";
      return 1;
    }
    outcome = "enabled; start the host with: systemctl start " + std::string(kUnidadeHost);
  }
  trace.Result(true);
  if (!options.silent)
    out << "Installed the systemd units " << NameList() << " in " << folder << " (" << outcome
        << ").\n";
  return 0;
}

int DesinstalaServicos(const InstalacaoSystemd& options, std::ostream& out, std::ostream& err) {
  Trace trace("ServiceHost.Uninstall");
  std::string folder = UnitFolder(options.root);
  trace.Detail("Pasta", folder);
  bool systemd = IsRealRoot(options.root) && SystemdRuns();
  if (systemd) {
    // The services are stopped and unhooked before their files go.
    std::vector<std::string> disable = UnitNames();
    disable.insert(disable.begin(), {"disable", "--now"});
    Systemctl(disable, trace);
  }
  std::string error;
  int removed = 0;
  for (const std::string& name : UnitNames()) {
    std::error_code ec;
    if (fs::remove(fs::path(folder) / name, ec)) ++removed;
    if (ec && error.empty()) error = "cannot remove " + folder + name + ": " + ec.message();
  }
  if (systemd) Systemctl({"daemon-reload"}, trace);
  if (error.empty() && systemd && !AllLinksAre(EnableLinks(folder), false))
    error = "`systemctl disable` left links to the units in " + folder;
  if (!error.empty()) {
    trace.Error(error);
    trace.Result(false);
    err << "VelkorServiceRDW /UNINSTALL: " << error << "\n";
    return 1;
  }
  trace.Detail("Removidas", removed);
  trace.Result(true);
  if (!options.silent) {
    if (removed == 0)
      out << "No systemd unit of VelkorServiceRDW was installed in " << folder << ".\n";
    else
      out << "Removed the systemd units " << NameList() << " from " << folder << ".\n";
  }
  return 0;
}

}  // namespace velkor
