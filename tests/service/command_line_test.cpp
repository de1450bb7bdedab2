#include "service/command_line.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "support/temp_dir.h"

namespace velkor {
namespace {

TEST(CommandLine, SwitchWordsIgnoreCaseAndPrefix) {
  EXPECT_EQ(NormaliseSwitches({"/VERSION", "-Version", "--version", "--exec-dir", "/opt/x"}),
            (std::vector<std::string>{"--version", "--version", "--version", "--exec-dir",
                                      "/opt/x"}));
  EXPECT_EQ(ParseCommandLine({"/Version"}).action, CommandLine::Action::Version);
  EXPECT_EQ(ParseCommandLine({"-HELP"}).action, CommandLine::Action::Help);
  CommandLine line = ParseCommandLine({"/EXEC-DIR", "/opt/velkor/Exec", "--version"});
  EXPECT_EQ(line.execDir, "/opt/velkor/Exec");
}

TEST(CommandLine, UnknownWordsAreRefused) {
  EXPECT_THROW(ParseCommandLine({"--bogus"}), std::invalid_argument);
  EXPECT_THROW(ParseCommandLine({"--exec-dir"}), std::invalid_argument);
}

TEST(CommandLine, TheExecutablePrintsItsVersionAndHelp) {
  testing::TempDir dir;
  std::string out = dir / "out.txt";
  ASSERT_EQ(testing::RunShell(std::string(VELKOR_EXECUTABLE) + " --version > " + out), 0);
  EXPECT_EQ(testing::ReadFileBytes(out),
            "VelkorServiceRDW " + std::to_string(VELKOR_VERSION_MAJOR) + "." +
                std::to_string(VELKOR_VERSION_MINOR) + "." +
                std::to_string(VELKOR_VERSION_PATCH) + "." +
                std::to_string(VELKOR_VERSION_TWEAK) + "\n");
  ASSERT_EQ(testing::RunShell(std::string(VELKOR_EXECUTABLE) + " /HELP > " + out), 0);
  EXPECT_NE(testing::ReadFileBytes(out).find("--exec-dir"), std::string::npos);
  EXPECT_EQ(testing::RunShell(std::string(VELKOR_EXECUTABLE) + " --nonsense 2> " + out), 2);
}

}  // namespace
}  // namespace velkor
