/*
 * Tests OpenBeneath and IsBeneath against a temporary tree that holds an executable folder, a
 * backup folder and symlinks. OpenBeneath opens a file only when the path stays within a root
 * without following a link as the last name. IsBeneath judges a path by where it resolves, so it
 * also accepts links that stay inside and tails that do not exist yet. Both must refuse relative
 * and empty paths, and each refusal text must name the path. SetUp creates files first, then
 * links, then the Confinement.
 */
#include "common/beneath.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace velkor {
namespace {
namespace fs = std::filesystem;
using testing::TempDir;
using testing::WriteFileBytes;

// <tmp>/Exec/{Config.ini,Log/,.firebird/,Certificados/x.pfx,Temp/a.zip}, <tmp>/Backup/b.zip,
// <tmp>/fora.txt, and links inside the backup folder leading out and staying in.
class BeneathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* folder : {"Exec/Log", "Exec/.firebird", "Exec/Certificados", "Exec/Temp",
                               "Backup/sub"})
      fs::create_directories(dir_ / folder);
    for (const char* file : {"Exec/Config.ini", "Exec/Log/dia.log", "Exec/Certificados/x.pfx",
                             "Exec/Temp/a.zip", "Backup/b.zip", "Backup/sub/c.zip", "fora.txt"})
      WriteFileBytes(dir_ / file, "conteudo");
    // The first link points outside every root, the second makes Exec reachable from Backup, and
    // the third is relative and stays inside Backup.
    fs::create_symlink(dir_ / "fora.txt", dir_ / "Backup/leva-fora.zip");
    fs::create_symlink(dir_ / "Exec", dir_ / "Backup/exec");
    fs::create_symlink("sub/c.zip", dir_ / "Backup/relativo.zip");
    // Exec/Temp is a root even though it sits inside Exec, whose other contents must stay out of
    // reach.
    confinement_.roots = {dir_ / "Backup", dir_ / "Exec/Temp"};
    confinement_.forbidden = ForbiddenPlacesOf(dir_ / "Exec", dir_ / "Exec/Certificados");
  }

  TempDir dir_;
  Confinement confinement_;
};

struct CasoDeCaminho {
  // Relative entries are joined to the test folder before the call.
  std::string path;  // below the test's folder unless absolute
  bool accepted;
};

TEST_F(BeneathTest, OnlyPathsBeneathARootOutsideProtectedPlacesOpen) {
  const std::vector<CasoDeCaminho> cases = {
      {"Backup/b.zip", true},
      {"Backup/sub/c.zip", true},
      {"Backup//sub/./c.zip", true},
      {"Exec/Temp/a.zip", true},
      {"Backup/relativo.zip", false},  // a link as the last name is never followed
      {"Backup/leva-fora.zip", false},
      {"Backup/exec/Config.ini", false},  // a folder link leading out
      {"Backup/../fora.txt", false},
      {"Backup/sub/../../Exec/Config.ini", false},
      {"Exec/Config.ini", false},
      {"Exec/Certificados/x.pfx", false},
      {"Exec/Log/dia.log", false},
      {"fora.txt", false},
      {"/etc/passwd", false},
      {"Backup/nao-existe.zip", false},
  };
  for (const CasoDeCaminho& c : cases) {
    // front() relies on every case path being non-empty; only absolute paths such as /etc/passwd
    // are left unjoined.
    std::string path = c.path.front() == '/' ? c.path : dir_ / c.path;
    UniqueFd fd;
    std::string refusal;
    EXPECT_EQ(OpenBeneath(confinement_, path, O_RDONLY, 0, fd, refusal), c.accepted)
        << c.path << ": " << refusal;
    // An accepted path must leave fd open, and a refused one must leave it invalid.
    EXPECT_EQ(fd.valid(), c.accepted) << c.path;
    if (!c.accepted) {
      // The refusal must contain the full path that was tried, not only the case's short form.
      EXPECT_NE(refusal.find(path), std::string::npos) << refusal;
    }
  }
}

TEST_F(BeneathTest, RelativeAndEmptyPathsAreRefused) {
  // "Backup/b.zip" exists beneath the test folder, yet it is refused because it is relative.
  // Neither function resolves against the current directory.
  for (const std::string path : {"", "Backup/b.zip", "../etc/passwd"}) {
    UniqueFd fd;
    std::string refusal;
    EXPECT_FALSE(OpenBeneath(confinement_, path, O_RDONLY, 0, fd, refusal)) << path;
    EXPECT_FALSE(IsBeneath(confinement_, path, refusal)) << path;
  }
}

TEST_F(BeneathTest, AFileIsCreatedBeneathARootOnly) {
  UniqueFd fd;
  std::string refusal;
  // O_CREAT | O_EXCL with mode 0600 creates a new file directly under the Backup root.
  ASSERT_TRUE(OpenBeneath(confinement_, dir_ / "Backup/novo.zip",
                          O_WRONLY | O_CREAT | O_EXCL, 0600, fd, refusal))
      << refusal;
  EXPECT_TRUE(fs::exists(dir_ / "Backup/novo.zip"));
  // Backup/exec is a link into Exec, so creating a file through it must fail, and no file may
  // appear in Exec. fd and refusal are reused from the call above.
  EXPECT_FALSE(OpenBeneath(confinement_, dir_ / "Backup/exec/novo.zip",
                           O_WRONLY | O_CREAT | O_EXCL, 0600, fd, refusal));
  EXPECT_FALSE(fs::exists(dir_ / "Exec/novo.zip"));
}

TEST_F(BeneathTest, PathsHandedToAProgramAreJudgedByWhereTheyLead) {
  // Compared with OpenBeneath, relativo.zip flips to accepted here. Backup/exec/Temp/a.zip is also
  // accepted because it resolves into the Exec/Temp root.
  const std::vector<CasoDeCaminho> cases = {
      {"Backup/b.zip", true},
      {"Backup/ainda/nao/existe.zip", true},  // judged by the folder that exists
      {"Backup/relativo.zip", true},          // a link that stays inside
      {"Backup/leva-fora.zip", false},
      {"Backup/exec/Temp/a.zip", true},  // leads to another root
      {"Backup/exec/Config.ini", false},
      {"Backup/nova/../../fora.txt", false},
      {"Exec", false},  // holds protected places
      {"Exec/Certificados", false},
      {"Exec/Log/dia.log", false},
      {"/etc/passwd", false},
  };
  for (const CasoDeCaminho& c : cases) {
    std::string path = c.path.front() == '/' ? c.path : dir_ / c.path;
    std::string refusal;
    EXPECT_EQ(IsBeneath(confinement_, path, refusal), c.accepted) << c.path << ": " << refusal;
  }
}

}  // namespace
}  // namespace velkor
