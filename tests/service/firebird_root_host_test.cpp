// The real executable and the engine's private root beside it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "support/host_process.h"
#include "support/temp_dir.h"

namespace velkor {
namespace {
namespace fs = std::filesystem;
using testing::HostProcess;
using testing::TempDir;

// The host prepares its own engine root (FIREBIRD unset: HostProcess does not pass on the
// test process's).
class FirebirdRootHostTest : public ::testing::Test {
 protected:
  std::string Root() const { return host_.ExecDir() + "/.firebird"; }
  HostProcess host_;
};

TEST_F(FirebirdRootHostTest, TheHostRefusesToStartOnAPlantedRoot) {
  TempDir elsewhere;
  fs::create_directory_symlink(elsewhere.Path(), Root());
  // An installation's database file, so that the host goes as far as the engine's root
  // (none can be made here: init refuses the planted root too).
  fs::create_directories(host_.BaseDir());
  testing::WriteFileBytes(host_.BaseDir() + "DADOS.FDB", "");
  ASSERT_FALSE(host_.Start());
  EXPECT_EQ(host_.ExitStatus(), 1);
  EXPECT_NE(host_.Log().find("-Erro = unsafe Firebird root " + Root() +
                             ": it is a symbolic link; remove it"),
            std::string::npos)
      << host_.Log();
  EXPECT_TRUE(fs::is_empty(elsewhere.Path()));

  EXPECT_EQ(host_.Run("init"), 1);
  EXPECT_NE(host_.Output().find("unsafe Firebird root"), std::string::npos) << host_.Output();
  EXPECT_TRUE(fs::is_empty(elsewhere.Path()));
}

// The root that once lived in the temporary folder is no longer used: a folder planted
// there by another user is neither read nor written.
TEST_F(FirebirdRootHostTest, TheRootLivesBesideTheExecutableNotInTheTemporaryFolder) {
  TempDir temp;
  std::string old = temp / ("velkor-firebird-" + std::to_string(::getuid()));
  fs::create_directory(old);
  ASSERT_EQ(::chown(old.c_str(), 65534, 65534), 0);
  ::setenv("TMPDIR", temp.Path().c_str(), 1);
  int status = host_.Run("init");
  ::unsetenv("TMPDIR");
  ASSERT_EQ(status, 0) << host_.Output();
  EXPECT_TRUE(fs::is_empty(old));
  EXPECT_TRUE(fs::is_directory(Root()) && !fs::is_symlink(Root()));
  EXPECT_TRUE(fs::exists(host_.BaseDir() + "DADOS.FDB"));
}

}  // namespace
}  // namespace velkor
