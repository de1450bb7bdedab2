#pragma once
// Starting a test server written in Python (tests/support/*.py) as a child process: the
// script writes the port it listens on to a file once it accepts connections.

#include <sys/types.h>

#include <string>
#include <vector>

namespace velkor::testing {

inline constexpr const char* kPython = "/usr/bin/python3";

// tests/support/<name> in the source tree.
std::string SupportScript(const std::string& name);

// A path quoted for /bin/sh.
std::string ShellQuoted(const std::string& text);

struct PythonServer {
  pid_t pid = -1;
  int port = 0;
  std::string error;  // why it is not there (its output included)
};

// Runs kPython with the arguments (the script first), its output appended to logFile, and
// waits up to 10 s for portFile and a connection to that port on 127.0.0.1.
PythonServer StartPythonServer(const std::vector<std::string>& arguments,
                               const std::string& portFile, const std::string& logFile);

}  // namespace velkor::testing
