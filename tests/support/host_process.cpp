/*
 * Drives the executable under test from a temporary installation. Run and RunApart go through the
 * shell with HOME inside the installation and FIREBIRD removed, keeping the output in files that
 * Output and Errors read back. Start spawns the host directly and waits for its control socket.
 * pid_ ties Start to WaitForExit, Stop and Kill, each of which resets it to -1 once the child is
 * reaped.
 */
#include "support/host_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "common/utf8.h"

extern char** environ;

namespace velkor::testing {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// An explicit executable wins, then a non-empty VELKOR_TEST_EXECUTABLE, then the one fixed at
// build time.
std::string ExecutableUnderTest(std::string executable) {
  if (!executable.empty()) return executable;
  if (const char* other = std::getenv("VELKOR_TEST_EXECUTABLE"); other && *other) return other;
  return VELKOR_EXECUTABLE;
}

}  // namespace

HostProcess::HostProcess(std::string executable)
    : exec_(dir_.Path() + "Exec"),
      out_(dir_.Path() + "out.txt"),
      err_(dir_.Path() + "err.txt"),
      executable_(ExecutableUnderTest(std::move(executable))) {
  fs::create_directories(exec_);
  fs::create_directories(Home());
}

HostProcess::~HostProcess() { Kill(); }

// The host's documents (where the daily backup goes) are below the test's folder, never in
// the home of whoever runs the tests.
std::string HostProcess::Home() const { return dir_.Path() + "home"; }

std::string HostProcess::DailyBackupFolder() const {
  std::string instalacao = dir_.Path();  // the executable folder's parent, with its '/'
  // Drops the leading and trailing '/' and turns the rest into dashes: for /tmp/x/ the name is
  // tmp-x.
  instalacao = instalacao.substr(1, instalacao.size() - 2);
  for (char& c : instalacao)
    if (c == '/') c = '-';
  return Home() + "/Documents/Backup/" + instalacao + "/Semana/";
}

// The host runs as in a shop: with the engine root it prepares in its own folder, not the
// test process's (FIREBIRD is not passed on unless a test gives it).
std::string HostProcess::Command(const std::string& args) const {
  return "env -u FIREBIRD HOME='" + Home() + "' " + executable_ + " " + args + " --exec-dir " +
         exec_ + " > " + out_;
}

int HostProcess::Run(const std::string& args) { return RunShell(Command(args) + " 2>&1"); }

int HostProcess::RunApart(const std::string& args) {
  return RunShell(Command(args) + " 2> " + err_);
}

std::string HostProcess::Output() const { return ReadFileBytes(out_); }
std::string HostProcess::Errors() const { return ReadFileBytes(err_); }

bool HostProcess::Start(const std::map<std::string, std::string>& environment) {
  std::vector<std::string> variables;
  // Copies the test's environment except for the variables the caller sets, HOME and FIREBIRD.
  // HOME comes back as Home() unless the caller gives one, while FIREBIRD reaches the host only
  // when the caller gives it.
  for (char** e = environ; *e; ++e) {
    std::string entry = *e, name = entry.substr(0, entry.find('='));
    if (!environment.count(name) && name != "HOME" && name != "FIREBIRD") variables.push_back(entry);
  }
  for (const auto& [name, value] : environment) variables.push_back(name + "=" + value);
  if (!environment.count("HOME")) variables.push_back("HOME=" + Home());
  std::vector<char*> envp;
  for (auto& v : variables) envp.push_back(v.data());
  envp.push_back(nullptr);

  std::string flag = "--exec-dir";
  // argv points into executable_, flag and exec_, which outlive posix_spawn; no shell is involved
  // and no file actions are given, so the host inherits the test's output streams.
  char* argv[] = {executable_.data(), flag.data(), exec_.data(), nullptr};
  if (posix_spawn(&pid_, executable_.c_str(), nullptr, nullptr, argv, envp.data()) != 0) {
    pid_ = -1;
    return false;
  }
  // 200 polls 50 ms apart give the 10 s. A host already reaped here leaves its status for
  // ExitStatus(). On time-out pid_ stays set, so Stop or Kill can still end the host.
  for (int i = 0; i < 200; ++i) {
    if (fs::exists(exec_ + "/VelkorServiceRDW.sock")) return true;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      return false;
    }
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

int HostProcess::WaitForExit(std::chrono::milliseconds limit) {
  if (pid_ <= 0) return -2;
  int status = 0;
  // Polls every 50 ms until the limit; a host ended by a signal gives -1.
  for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;
       std::this_thread::sleep_for(50ms)) {
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
  }
  return -2;
}

int HostProcess::Stop() {
  if (pid_ <= 0) return -2;
  ::kill(pid_, SIGTERM);
  return WaitForExit(30s);
}

void HostProcess::Kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

void HostProcess::RunFromExecDir() {
  const std::string copy = exec_ + "/VelkorServiceRDW";
  fs::copy_file(executable_, copy, fs::copy_options::overwrite_existing);
  fs::permissions(copy, fs::perms(0755));
  executable_ = copy;
}

std::string HostProcess::Log() const {
  std::string all;
  if (!fs::exists(exec_ + "/Log")) return all;
  // Reads only the files ending in .log, in the order the directory lists them, each converted
  // from Windows-1252.
  for (const auto& entry : fs::directory_iterator(exec_ + "/Log"))
    if (entry.path().extension() == ".log")
      all += Windows1252ToUtf8(ReadFileBytes(entry.path().string()));
  return all;
}

void HostProcess::WriteConfigIni(const std::string& content) const {
  WriteFileBytes(exec_ + "/Config.ini", content);
}

}  // namespace velkor::testing
