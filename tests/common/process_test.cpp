#include "common/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <thread>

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

  ASSERT_TRUE(ExecAndWait(script, R"(um  "dois tres" "" quatro"cinco seis" 'x)", 0));

  // The script is done when the call returns, so its report is complete.
  EXPECT_EQ(testing::ReadFileBytes(folder + "/saida.txt"),
            fs::canonical(folder).string() + "\n[um]\n[dois tres]\n[]\n[quatrocinco seis]\n['x]\n");
}

TEST(ExecAndWait, ARelativeProgramPathIsTakenFromTheCurrentFolder) {
  testing::TempDir dir;
  WriteReportingScript(dir / "programa/mostra.sh");
  ScopedWorkingFolder inside(dir.Path());

  ASSERT_TRUE(ExecAndWait("programa/mostra.sh", "", 0));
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
  for (const Case& c : cases) EXPECT_EQ(ExecAndWait(c.program, "", 0), c.started) << c.program;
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

}  // namespace
}  // namespace velkor
