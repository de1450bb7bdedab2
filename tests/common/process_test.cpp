#include "common/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/run_program.h"
#include "support/temp_dir.h"

extern char** environ;

namespace velkor {
namespace {
namespace fs = std::filesystem;

// --- ExecAndWait ------------------------------------------------------------------------

// A script that, after a pause, writes its working folder and its arguments into
// "saida.txt" of its working folder.
std::string WriteReportingScript(const std::string& path) {
  testing::WriteFileBytes(path,
                          "#!/bin/sh\n"
                          "sleep 0.2\n"
                          "pwd -P > saida.tmp\n"
                          "for a in \"$@\"; do printf '[%s]\\n' \"$a\" >> saida.tmp; done\n"
                          "mv saida.tmp saida.txt\n");
  fs::permissions(path, fs::perms::owner_all);
  return path;
}

// Changes the process's working folder for one test.
class ScopedWorkingFolder {
 public:
  explicit ScopedWorkingFolder(const std::string& folder) : previous_(fs::current_path()) {
    fs::current_path(folder);
  }
  ~ScopedWorkingFolder() { fs::current_path(previous_); }

 private:
  fs::path previous_;
};

TEST(ExecAndWait, RunsTheProgramInItsOwnFolderWithGroupedParameters) {
  testing::TempDir dir;
  std::string folder = dir / "programa";
  std::string script = WriteReportingScript(folder + "/mostra.sh");
  ScopedWorkingFolder elsewhere(dir.Path());  // not the program's folder

  ASSERT_TRUE(ExecAndWait(script, R"(um  "dois tres" "" quatro"cinco seis" 'x)"));

  // The script is done when the call returns, so its report is complete.
  EXPECT_EQ(testing::ReadFileBytes(folder + "/saida.txt"),
            fs::canonical(folder).string() + "\n[um]\n[dois tres]\n[]\n[quatrocinco seis]\n['x]\n");
}

TEST(ExecAndWait, ARelativeProgramPathIsTakenFromTheCurrentFolder) {
  testing::TempDir dir;
  WriteReportingScript(dir / "programa/mostra.sh");
  ScopedWorkingFolder inside(dir.Path());

  ASSERT_TRUE(ExecAndWait("programa/mostra.sh", ""));
  EXPECT_TRUE(fs::exists(dir / "programa/saida.txt"));
}

TEST(ExecAndWait, ReportsWhetherTheProgramStartedNotHowItEnded) {
  testing::TempDir dir;
  testing::WriteFileBytes(dir / "sem-permissao.sh", "#!/bin/sh\n");
  fs::create_directories(dir / "pasta");
  struct Case {
    std::string program;
    bool started;
  };
  const std::vector<Case> cases = {
      {"/bin/false", true},  // a failing exit code still means it ran
      {"true", false},       // a bare name is not looked up in PATH
      {dir / "nao-existe", false},
      {dir / "sem-permissao.sh", false},
      {dir / "pasta", false},
      {"velkor-programa-inexistente", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(ExecAndWait(c.program, ""), c.started) << c.program;
}

// --- ExecutavelEstaAberto ----------------------------------------------------------------

// A copy of sleep under a name no other process has, running until the end of the test.
class RunningCopyOfSleep {
 public:
  RunningCopyOfSleep(const std::string& folder, const std::string& name) : path_(folder + name) {
    fs::copy_file("/bin/sleep", path_);
    std::string program = path_;
    std::string seconds = "600";
    char* argv[] = {program.data(), seconds.data(), nullptr};
    if (posix_spawn(&pid_, path_.c_str(), nullptr, nullptr, argv, environ) != 0) pid_ = 0;
  }
  ~RunningCopyOfSleep() { Stop(); }

  bool Started() const { return pid_ > 0; }
  const std::string& Path() const { return path_; }

  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }

 private:
  std::string path_;
  pid_t pid_ = 0;
};

TEST(ExecutavelEstaAberto, FindsARunningProgramByItsFileName) {
  testing::TempDir dir;
  const std::string name = "VelkorSonoDeTeste";  // longer than the kernel's command names
  EXPECT_FALSE(ExecutavelEstaAberto(name));

  RunningCopyOfSleep sleeper(dir.Path(), name);
  ASSERT_TRUE(sleeper.Started());
  struct Case {
    std::string name;
    bool found;
  };
  const std::vector<Case> cases = {
      {name, true},
      {"velkorsonodeteste", true},
      {name + ".exe", true},
      {"VELKORSONODETESTE.EXE", true},
      {"  " + name + " ", true},
      {name + "X", false},
      {"VelkorSonoDeTes", false},  // a prefix is no match
      {name + ".ex", false},
      {"velkor-programa-inexistente", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(ExecutavelEstaAberto(c.name), c.found) << c.name;

  fs::remove(sleeper.Path());  // the program file replaced while it runs
  EXPECT_TRUE(ExecutavelEstaAberto(name)) << "a process whose file was deleted still runs";

  sleeper.Stop();
  EXPECT_FALSE(ExecutavelEstaAberto(name));
}

TEST(ExecutavelEstaAberto, FindsAStandardProgram) {
  testing::TempDir dir;
  pid_t pid = 0;
  char program[] = "sleep", seconds[] = "600";
  char* argv[] = {program, seconds, nullptr};
  ASSERT_EQ(posix_spawnp(&pid, "sleep", nullptr, nullptr, argv, environ), 0);
  EXPECT_TRUE(ExecutavelEstaAberto("sleep"));
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

TEST(ProcessosDoExecutavel, OnlyTheOwnersRunningProcessesAndNeverThisOne) {
  testing::TempDir dir;
  const std::string name = "VelkorSonoDono";
  RunningCopyOfSleep sleeper(dir.Path(), name);
  ASSERT_TRUE(sleeper.Started());
  EXPECT_EQ(ProcessosDoExecutavel(name, getuid()).size(), 1u);
  EXPECT_TRUE(ProcessosDoExecutavel(name, getuid() + 1).empty()) << "another user's process";
  const std::string self = fs::read_symlink("/proc/self/exe").filename().string();
  const std::vector<int> mesmoNome = ProcessosDoExecutavel(self, getuid());
  EXPECT_EQ(std::count(mesmoNome.begin(), mesmoNome.end(), getpid()), 0) << "this very process";

  EXPECT_EQ(EncerraExecutavel(name, getuid()), 1);
  // Ended by the signal, not collected yet: it runs nothing any more.
  for (int i = 0; i < 500 && ExecutavelEstaAberto(name); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(ExecutavelEstaAberto(name));
  EXPECT_TRUE(ProcessosDoExecutavel(name, getuid()).empty());
}

// --- the executable's own hardening -----------------------------------------------------

constexpr uid_t kNobody = 65534;

// The real executable run as nobody (the test runs as root), its output and how it ended.
ProgramOutcome RunAsNobody(const std::vector<std::string>& arguments) {
  ProgramCall call;
  call.program = "/usr/bin/setpriv";
  call.arguments = {"--reuid=65534", "--regid=65534", "--clear-groups", VELKOR_EXECUTABLE};
  call.arguments.insert(call.arguments.end(), arguments.begin(), arguments.end());
  call.captureStderr = true;
  call.captureStdout = true;
  return RunProgram(call);
}

// Undumpable, a process's /proc files belong to root, but to the process itself they stay
// open: run as another user, the executable still reads its own file and finds its folder.
TEST(HardenProcess, TheExecutableRunAsAnotherUserStillKnowsItsFileAndFolder) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the executable as another user";
  ProgramOutcome version = RunAsNobody({"--version"});
  EXPECT_TRUE(version.Succeeded()) << version.Describe() << " " << version.stderrText;
  EXPECT_TRUE(version.stderrText.starts_with("VelkorServiceRDW 1.")) << version.stderrText;

  ProgramOutcome ctl = RunAsNobody({"ctl", "status"});
  const std::string socket =
      (fs::path(VELKOR_EXECUTABLE).parent_path() / "VelkorServiceRDW.sock").string();
  EXPECT_EQ(ctl.exitCode, 3) << ctl.stderrText;
  EXPECT_NE(ctl.stderrText.find(socket), std::string::npos) << ctl.stderrText;
}

// Every run of the executable makes itself undumpable, and the kernel then shows its /proc
// files as root's (older kernels its /proc folder too): the user whose processes are ended
// is the real one of their status.
TEST(ProcessosDoExecutavel, FindsAnUndumpableProcessByItsRealUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the executable as another user";
  testing::TempDir dir;
  // It waits for a host that never comes, until it is killed.
  std::vector<std::string> textos = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                     "--clear-groups", VELKOR_EXECUTABLE};
  textos.insert(textos.end(), {"--exec-dir", dir.Path(), "ctl", "status", "--wait", "600"});
  std::vector<char*> argv;
  for (std::string& texto : textos) argv.push_back(texto.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
  const fs::path folder = "/proc/" + std::to_string(pid);
  const fs::path executable = fs::canonical(VELKOR_EXECUTABLE);
  auto undumpable = [&] {
    struct stat info {};
    std::error_code ec;
    return fs::read_symlink(folder / "exe", ec) == executable &&
           ::stat((folder / "status").c_str(), &info) == 0 && info.st_uid == 0;
  };
  for (int i = 0; i < 1000 && !undumpable(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(undumpable()) << "the executable, run as nobody, shows its /proc files as root's";

  const std::vector<int> pids = ProcessosDoExecutavel(executable.filename().string(), kNobody);
  EXPECT_EQ(std::count(pids.begin(), pids.end(), pid), 1);
  const std::vector<int> deRoot = ProcessosDoExecutavel(executable.filename().string(), 0);
  EXPECT_EQ(std::count(deRoot.begin(), deRoot.end(), pid), 0) << "not root's";
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

}  // namespace
}  // namespace velkor
