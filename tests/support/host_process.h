#pragma once
// The real executable on a temporary installation of its own: commands run to their end,
// and the host (the service process) started in the background with extra environment
// and ended with SIGTERM.

#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>

#include "support/temp_dir.h"

namespace velkor::testing {

class HostProcess {
 public:
  // executable: the program under test; empty means the one built with the tests, or the
  // one named by VELKOR_TEST_EXECUTABLE (a ThreadSanitizer build, see scripts/tsan).
  explicit HostProcess(std::string executable = "");
  ~HostProcess();  // a host still running is killed
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  const std::string& ExecDir() const { return exec_; }
  std::string BaseDir() const { return dir_.Path() + "Base/"; }
  const std::string& Executable() const { return executable_; }
  // HOME of the programs started here (unless Start is given another).
  std::string Home() const;
  // The daily backup's rotation folder of this installation below Home(): documents +
  // "Backup/" + the installation folder's path as one name + "/Semana/".
  std::string DailyBackupFolder() const;
  // From now on the host runs from a copy of the executable in its executable folder, as
  // an installation that updates itself does.
  void RunFromExecDir();

  // Runs the executable with the arguments on this installation; returns its exit status
  // and keeps what it printed for Output().
  int Run(const std::string& args);
  // The same with standard error kept apart: Output() then holds standard output only, and
  // Errors() standard error.
  int RunApart(const std::string& args);
  std::string Output() const;
  std::string Errors() const;

  // Starts the host with these variables added to the environment and waits until its
  // control socket is there. False when it is not within 10 s, or when the host ended
  // before: its exit status is then ExitStatus().
  bool Start(const std::map<std::string, std::string>& environment = {});
  int ExitStatus() const { return exitStatus_; }
  // Waits up to `limit` for the host to end by itself; its exit status as Stop gives it,
  // -2 when it still runs.
  int WaitForExit(std::chrono::milliseconds limit);
  // SIGTERM, then waits for the host to end (each service finishes its tick); returns its
  // exit status, -1 when it died of a signal, -2 when it did not end within 30 s.
  int Stop();
  // SIGKILL, as systemd's watchdog ends a stuck host, and waits for the host to end.
  void Kill();
  bool Running() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }

  // Every log file (*.log) of the installation, as UTF-8.
  std::string Log() const;
  void WriteConfigIni(const std::string& content) const;

 private:
  std::string Command(const std::string& args) const;

  TempDir dir_;
  std::string exec_, out_, err_, executable_;
  pid_t pid_ = -1;
  int exitStatus_ = -2;
};

}  // namespace velkor::testing
