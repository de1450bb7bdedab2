/*
 * Starts a Python helper as a child through posix_spawn. It then polls until the child either
 * exits, or has written its port file and that port accepts a loopback connection. ShellQuoted and
 * SupportScript are also used by the other support files to build command lines.
 */
#include "support/python_server.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "support/sockets.h"
#include "support/temp_dir.h"

// The parent's environment is handed to the child as it stands.
extern char** environ;

namespace velkor::testing {
namespace fs = std::filesystem;

std::string SupportScript(const std::string& name) {
  return std::string(VELKOR_SOURCE_DIR "/tests/support/") + name;
}

std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  // Each single quote closes the quoted run, adds an escaped quote and reopens it: "it's" becomes
  // 'it'\''s'.
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

PythonServer StartPythonServer(const std::vector<std::string>& arguments,
                               const std::string& portFile, const std::string& logFile) {
  PythonServer server;
  if (!fs::exists(kPython)) {
    server.error = std::string(kPython) + " not installed";
    return server;
  }
  std::vector<std::string> args = arguments;
  args.insert(args.begin(), kPython);
  std::vector<char*> argv;
  // The pointers point into args, which must stay alive and unchanged until posix_spawn returns.
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Stdin comes from /dev/null, stdout is appended to the log, and stderr is duplicated from
  // stdout, so both streams land in logFile in the order written.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                   0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  int rc = posix_spawn(&server.pid, kPython, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    server.pid = -1;
    server.error = "could not start " + std::string(kPython);
    return server;
  }
  // 200 rounds of 50 ms give the 10 s limit.
  for (int i = 0; i < 200; ++i) {
    int status = 0;
    // WNOHANG checks without blocking. A child that has already exited is reaped here, and its log
    // becomes the error.
    if (::waitpid(server.pid, &status, WNOHANG) == server.pid) {
      server.pid = -1;
      server.error = arguments.front() + " ended: " + ReadFileBytes(logFile);
      return server;
    }
    if (fs::exists(portFile)) {
      // The file existing is not enough: the port read from it must also accept a connection
      // before it is returned.
      int port = std::stoi(ReadFileBytes(portFile));
      if (LoopbackPortListening(port)) {
        server.port = port;
        return server;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // On timeout pid stays set: the child may still be running, and stopping it is left to the
  // caller.
  server.error = arguments.front() + " did not listen: " + ReadFileBytes(logFile);
  return server;
}

}  // namespace velkor::testing
