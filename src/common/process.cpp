#include "common/process.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <system_error>
#include <utility>
#include <thread>
#include <vector>

#include "common/folders.h"
#include "common/pidfd.h"
#include "common/run_program.h"
#include "common/utf8.h"

namespace velkor {
namespace fs = std::filesystem;
namespace {

// --- starting a program -------------------------------------------------------------

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Blanks separate arguments and double quotes group them ("a b" is one argument, "" an
// empty one); the quotes themselves are dropped.
std::vector<std::string> SplitParameters(const std::string& parameters) {
  std::vector<std::string> arguments;
  std::string current;
  bool inArgument = false, quoted = false;
  for (char c : parameters) {
    if (c == '"') {
      quoted = !quoted;
      inArgument = true;
    } else if (IsBlank(c) && !quoted) {
      if (inArgument) arguments.push_back(current);
      current.clear();
      inArgument = false;
    } else {
      current += c;
      inArgument = true;
    }
  }
  if (inArgument) arguments.push_back(current);
  return arguments;
}

// The program's absolute path: a relative one (a bare name too; PATH is never searched) is
// taken from the current folder.
std::string AbsoluteProgramPath(const std::string& program) {
  std::error_code ec;
  fs::path absolute = fs::absolute(program, ec).lexically_normal();
  return ec ? program : absolute.string();
}

// --- finding a running program --------------------------------------------------------

// The kernel keeps only this many characters of a process's command name.
constexpr std::size_t kCommandNameLength = 15;

std::string ReadFirstLine(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

// Base name of the process's executable; a replaced file is shown as "name (deleted)".
std::string ExecutableName(const fs::path& processFolder) {
  std::error_code ec;
  std::string name = fs::read_symlink(processFolder / "exe", ec).filename().string();
  if (ec) return {};
  constexpr std::string_view kDeleted = " (deleted)";
  if (EndsWith(name, kDeleted)) name.resize(name.size() - kDeleted.size());
  return Trim(name);
}

class ProcessNameMatcher {
 public:
  explicit ProcessNameMatcher(const std::string& name) {
    std::string wanted = Trim(name);
    names_.push_back(wanted);
    if (EndsWith(LowerCase(wanted), ".exe")) names_.push_back(wanted.substr(0, wanted.size() - 4));
  }

  bool Matches(const fs::path& processFolder) const {
    std::string executable = ExecutableName(processFolder);
    if (!executable.empty()) return MatchesAny(executable, std::string::npos);
    // Processes of other users hide their executable; their command name is still readable.
    std::string command = Trim(ReadFirstLine(processFolder / "comm"));
    return !command.empty() && MatchesAny(command, kCommandNameLength);
  }

 private:
  bool MatchesAny(const std::string& found, std::size_t significantLength) const {
    for (const std::string& name : names_)
      if (SameTextIgnoringCase(found, name.substr(0, significantLength))) return true;
    return false;
  }

  std::vector<std::string> names_;
};

bool IsProcessFolder(const fs::directory_entry& entry) {
  std::string name = entry.path().filename().string();
  return !name.empty() && OnlyDigits(name) == name;
}

// A process that ended and waits for its parent to collect it runs nothing any more.
bool HasEnded(const fs::path& processFolder) {
  const std::string stat = ReadFirstLine(processFolder / "stat");
  const std::size_t close = stat.rfind(')');  // the command name may hold anything
  if (close == std::string::npos || close + 2 >= stat.size()) return true;
  const char state = stat[close + 2];
  return state == 'Z' || state == 'X';
}

// Calls visit with each process folder that matches the name, while it returns true.
template <typename Visit>
void ForEachMatchingProcess(const std::string& name, Visit visit) {
  ProcessNameMatcher matcher(name);
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec))
    if (IsProcessFolder(*it) && matcher.Matches(it->path()) && !HasEnded(it->path()) &&
        !visit(it->path()))
      return;
}

// The file a process runs, as device and inode; none when it cannot be read.
std::optional<std::pair<dev_t, ino_t>> RunningFile(const fs::path& processFolder) {
  struct stat info {};
  if (stat((processFolder / "exe").c_str(), &info) != 0) return std::nullopt;
  return std::make_pair(info.st_dev, info.st_ino);
}

// The real user of the process, from its status: for a process that made itself undumpable
// (every run of this executable) the kernel shows its /proc files, and on older kernels its
// /proc folder, as root's whoever runs it.
bool OwnedBy(const fs::path& processFolder, unsigned owner) {
  std::ifstream status(processFolder / "status");
  std::string line;
  while (std::getline(status, line))
    if (StartsWith(line, "Uid:")) {
      std::istringstream fields(line.substr(4));
      unsigned real = 0;
      return static_cast<bool>(fields >> real) && real == owner;
    }
  return false;
}

// Whether the process is one of the owner's running the name, and not this process nor
// another of the file this process runs.
bool IsToBeEnded(const fs::path& processFolder, const ProcessNameMatcher& matcher, unsigned owner,
                 const std::optional<std::pair<dev_t, ino_t>>& self) {
  const std::string pid = processFolder.filename().string();
  return pid != std::to_string(getpid()) && matcher.Matches(processFolder) &&
         !HasEnded(processFolder) && OwnedBy(processFolder, owner) &&
         !(self && RunningFile(processFolder) == self);
}

}  // namespace

bool ExecAndWait(const std::string& program, const std::string& parameters) {
  if (Trim(program).empty()) return false;
  ProgramCall call;
  call.program = AbsoluteProgramPath(program);
  call.arguments = SplitParameters(parameters);
  call.workingFolder = fs::path(call.program).parent_path().string();
  return RunProgram(call).started;
}

bool ExecutavelEstaAberto(const std::string& name) {
  if (Trim(name).empty()) return false;
  bool found = false;
  ForEachMatchingProcess(name, [&found](const fs::path&) { return !(found = true); });
  return found;
}

std::vector<int> ProcessosDoExecutavel(const std::string& name, unsigned owner) {
  std::vector<int> pids;
  if (Trim(name).empty()) return pids;
  const ProcessNameMatcher matcher(name);
  const auto self = RunningFile("/proc/self");
  ForEachMatchingProcess(name, [&](const fs::path& folder) {
    if (IsToBeEnded(folder, matcher, owner, self))
      pids.push_back(std::stoi(folder.filename().string()));
    return true;
  });
  return pids;
}

// Each process is held by a pidfd and only then looked at again: a number given meanwhile
// to another process is never signalled.
int EncerraExecutavel(const std::string& name, unsigned owner) {
  const ProcessNameMatcher matcher(name);
  const auto self = RunningFile("/proc/self");
  int signalled = 0;
  for (int pid : ProcessosDoExecutavel(name, owner)) {
    UniqueFd process = OpenPidFd(pid);
    if (process && IsToBeEnded("/proc/" + std::to_string(pid), matcher, owner, self) &&
        SignalByPidFd(process, SIGTERM))
      ++signalled;
  }
  return signalled;
}

void PrioridadeMinimaNestaThread() {
  // On Linux both are the thread's own and pass to the programs it starts.
  const pid_t thread = static_cast<pid_t>(::syscall(SYS_gettid));
  constexpr int kNiceMinimo = 19;
  static_cast<void>(setpriority(PRIO_PROCESS, static_cast<id_t>(thread), kNiceMinimo));
  constexpr int kIoprioWhoProcess = 1, kIoprioClassIdle = 3, kIoprioClassShift = 13;
  static_cast<void>(::syscall(SYS_ioprio_set, kIoprioWhoProcess, thread,
                              kIoprioClassIdle << kIoprioClassShift));
}

void HardenProcess() {
  umask(027);
  if (prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0)
    throw std::system_error(errno, std::generic_category(), "prctl(PR_SET_DUMPABLE)");
}

void Wait(int milliseconds) {
  if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace velkor
