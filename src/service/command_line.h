#pragma once
// The executable's command line. Switch words are case-insensitive and may start with
// "/", "-" or "--" ("/INSTALL", "-install" and "--install" are the same switch).

#include <string>
#include <vector>

namespace velkor {

struct CommandLine {
  enum class Action { Help, Version, RunHost, Init };
  Action action = Action::RunHost;
  std::string execDir;  // --exec-dir, empty when not given
  bool demo = false;    // init --demo
  std::string helpText;
};

// Throws std::invalid_argument with a readable message on a malformed command line.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

// Rewrites "/WORD", "-WORD" and "--WORD" of a known switch as "--word".
std::vector<std::string> NormaliseSwitches(const std::vector<std::string>& args);

}  // namespace velkor
