// The executable on a folder that is not an installation: the commands that need one refuse
// at once with one line saying how to make it, and create nothing there.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "support/host_process.h"
#include "support/temp_dir.h"

namespace velkor {
namespace {

namespace fs = std::filesystem;

constexpr int kNotAnInstallation = 5;

TEST(SemInstalacao, CommandsNeedingAnInstallationRefuseAtOnce) {
  struct Caso {
    const char* caso;
    std::string args;
    bool folderMissing;
    std::string why;
  };
  const Caso casos[] = {
      {"host, no database", "", false, "there is no database at "},
      {"tick, no database", "tick VelkorBackup", false, "there is no database at "},
      {"queue, no database", "queue", false, "there is no database at "},
      {"host, no folder", "", true, " does not exist"},
      {"tick, no folder", "tick velkorbackup", true, " does not exist"},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.caso);
    testing::HostProcess host;
    if (caso.folderMissing) fs::remove_all(host.ExecDir());
    EXPECT_EQ(host.Run(caso.args), kNotAnInstallation) << host.Output();
    const std::string output = host.Output();
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
    EXPECT_NE(output.find(host.ExecDir() + "/ is not an installation ("), std::string::npos)
        << output;
    EXPECT_NE(output.find(caso.why), std::string::npos) << output;
    EXPECT_NE(output.find("`VelkorServiceRDW init --exec-dir " + host.ExecDir() + "`"),
              std::string::npos)
        << output;
    EXPECT_EQ(fs::exists(host.ExecDir()), !caso.folderMissing) << "nothing is created";
    EXPECT_FALSE(fs::exists(host.ExecDir() + "/Log")) << "nothing is logged";
  }
}

// A database on a server is not looked for on this machine: the command runs and fails
// on the connection instead (here no server listens on the port).
TEST(SemInstalacao, ADatabaseOnAServerIsNotLookedForHere) {
  testing::HostProcess host;
  host.WriteConfigIni("[DADOS]\nProtocol=TCPIP\nServer=127.0.0.1\nPort=1\nDatabase=" +
                      host.BaseDir() + "DADOS.FDB\n");
  const int status = host.Run("queue");
  EXPECT_NE(status, kNotAnInstallation) << host.Output();
  EXPECT_NE(status, 0) << host.Output();
  EXPECT_EQ(host.Output().find("not an installation"), std::string::npos) << host.Output();
}

}  // namespace
}  // namespace velkor
