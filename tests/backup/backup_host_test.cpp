// The real executable makes the day's backup while another program holds the database
// open, and the archive it leaves restores.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "support/host_process.h"
#include "support/temp_dir.h"

namespace velkor {
namespace {
namespace fs = std::filesystem;
using testing::HostProcess;
using testing::ReadFileBytes;

// An operator's isql-fb session on the database, with the installation's engine root (the
// SuperClassic mode every program on the files shares), kept open until stopped.
class SessaoIsql {
 public:
  SessaoIsql(const std::string& root, const std::string& database, const std::string& output) {
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setpgid(0, 0);
      ::setenv("FIREBIRD", root.c_str(), 1);
      std::string script = "(echo 'SELECT 4242 FROM RDB$DATABASE;'; sleep 120) | isql-fb -user SYSDBA '" +
                           database + "' > '" + output + "' 2>&1";
      ::execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    for (int i = 0; i < 200 && ReadFileBytes(output).find("4242") == std::string::npos; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    aberta_ = ReadFileBytes(output).find("4242") != std::string::npos;
  }
  ~SessaoIsql() {
    ::kill(-pid_, SIGTERM);
    testing::StopChild(pid_);
  }
  bool Aberta() const { return aberta_; }

 private:
  pid_t pid_ = -1;
  bool aberta_ = false;
};

TEST(BackupHostTest, TheDaysBackupIsMadeWhileTheDatabaseIsOpenAndItRestores) {
  HostProcess host;
  ASSERT_EQ(host.Run("init --demo"), 0) << host.Output();
  SessaoIsql isql(host.ExecDir() + "/.firebird", host.BaseDir() + "DADOS.FDB",
                  host.ExecDir() + "/isql.out");
  ASSERT_TRUE(isql.Aberta()) << ReadFileBytes(host.ExecDir() + "/isql.out");

  ASSERT_EQ(host.Run("tick VelkorBackup"), 0) << host.Output();
  fs::path semana = fs::path(host.Home()) / "Documents/Backup/Semana";
  ASSERT_TRUE(fs::is_directory(semana)) << host.Log();
  std::string arquivo;
  for (const auto& entry : fs::directory_iterator(semana))
    if (entry.path().extension() == ".zip") arquivo = entry.path().string();
  ASSERT_FALSE(arquivo.empty()) << host.Log();
  EXPECT_NE(host.Log().find("-Local = " + arquivo + ";"), std::string::npos);

  ASSERT_EQ(host.Run("backup verify '" + arquivo + "'"), 0) << host.Output();
  EXPECT_NE(host.Output().find("DADOS.FBK: restored, opens,"), std::string::npos) << host.Output();
  EXPECT_NE(host.Output().find("OK"), std::string::npos);
}

}  // namespace
}  // namespace velkor
