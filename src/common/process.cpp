#include "common/process.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "common/folders.h"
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

}  // namespace

bool ExecAndWait(const std::string& program, const std::string& parameters, int /*windowState*/) {
  if (Trim(program).empty()) return false;
  ProgramCall call;
  call.program = AbsoluteProgramPath(program);
  call.arguments = SplitParameters(parameters);
  call.workingFolder = fs::path(call.program).parent_path().string();
  return RunProgram(call).started;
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
