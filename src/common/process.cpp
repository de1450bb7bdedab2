#include "common/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "common/folders.h"
#include "common/utf8.h"

extern char** environ;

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

class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attributes_);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attributes_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // The child gets no input, none of our other descriptors, its own session (it must not
  // receive the terminal's signals meant for the host) and default signal handling
  // whatever the host blocks or ignores.
  bool Prepare(const std::string& workingFolder) {
    return PrepareDescriptors(workingFolder) && PrepareSignals();
  }

  const posix_spawn_file_actions_t* Actions() const { return &actions_; }
  const posix_spawnattr_t* Attributes() const { return &attributes_; }

 private:
  bool PrepareDescriptors(const std::string& workingFolder) {
    constexpr int kFirstInherited = STDERR_FILENO + 1;
    constexpr const char* kNoInput = "/dev/null";
    return posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, kNoInput, O_RDONLY, 0) == 0 &&
           posix_spawn_file_actions_addclosefrom_np(&actions_, kFirstInherited) == 0 &&
           (workingFolder.empty() ||
            posix_spawn_file_actions_addchdir_np(&actions_, workingFolder.c_str()) == 0);
  }

  bool PrepareSignals() {
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    constexpr short kFlags = POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    return posix_spawnattr_setsigmask(&attributes_, &none) == 0 &&
           posix_spawnattr_setsigdefault(&attributes_, &all) == 0 &&
           posix_spawnattr_setflags(&attributes_, kFlags) == 0;
  }

  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

struct ProgramLocation {
  std::string path;
  std::string folder;  // empty: a bare name looked up in PATH, run in our own folder
};

ProgramLocation LocateProgram(const std::string& program) {
  if (program.find('/') == std::string::npos) return {program, {}};
  std::error_code ec;
  fs::path absolute = fs::absolute(program, ec).lexically_normal();
  if (ec) absolute = program;
  return {absolute.string(), absolute.parent_path().string()};
}

std::vector<char*> ArgumentPointers(std::vector<std::string>& arguments) {
  std::vector<char*> pointers;
  for (std::string& argument : arguments) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  return pointers;
}

// glibc reports a failed chdir or exec in the child as the call's error, so a zero result
// means the program really runs.
bool Spawn(const ProgramLocation& location, std::vector<std::string> arguments, pid_t& child) {
  SpawnSetup setup;
  if (!setup.Prepare(location.folder)) return false;
  std::vector<char*> argv = ArgumentPointers(arguments);
  auto spawn = location.folder.empty() ? posix_spawnp : posix_spawn;
  return spawn(&child, location.path.c_str(), setup.Actions(), setup.Attributes(), argv.data(),
               environ) == 0;
}

void WaitForExit(pid_t child) {
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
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

}  // namespace

bool ExecAndWait(const std::string& program, const std::string& parameters, int /*windowState*/) {
  if (Trim(program).empty()) return false;
  std::vector<std::string> arguments = SplitParameters(parameters);
  arguments.insert(arguments.begin(), program);
  pid_t child = 0;
  if (!Spawn(LocateProgram(program), std::move(arguments), child)) return false;
  WaitForExit(child);
  return true;
}

bool ExecutavelEstaAberto(const std::string& name) {
  if (Trim(name).empty()) return false;
  ProcessNameMatcher matcher(name);
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec))
    if (IsProcessFolder(*it) && matcher.Matches(it->path())) return true;
  return false;
}

void Wait(int milliseconds) {
  if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace velkor
