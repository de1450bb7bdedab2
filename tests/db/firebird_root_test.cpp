// The engine's private root: what is planted at its place is refused, nothing is written
// through a link, and a sound root is prepared once and kept.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "db/firebird_environment.h"
#include "support/temp_dir.h"

namespace velkor {
namespace {
namespace fs = std::filesystem;
using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;

constexpr uid_t kOtherUser = 65534;  // nobody

// A stand-in for the system's root: a plugins folder, a character-set folder and a
// configuration, enough to see what is linked, copied and written.
class FirebirdRootTest : public ::testing::Test {
 protected:
  // SetUp gives the source tree known contents: a plugins folder, an intl folder with fbintl.conf,
  // and a firebird.conf, each with fixed text so later checks can compare bytes. elsewhere_ is
  // created as a real, empty folder, so a link planted at the root has a target whose emptiness
  // proves nothing was written through it.
  void SetUp() override {
    fs::create_directories(system_ / "plugins");
    fs::create_directories(system_ / "intl");
    WriteFileBytes(system_ / "intl/fbintl.conf", "intl configuration\n");
    WriteFileBytes(system_ / "firebird.conf", "# system configuration\n");
    fs::create_directories(elsewhere_.Path());
  }

  // The root sits one level below work_ and does not exist until a case plants something there or
  // Prepare creates it, so it can be removed and replanted without touching work_.
  std::string Root() const { return work_ / ".firebird"; }
  // Success becomes an empty string and any std::exception becomes its message, so each case can
  // search the message with find.
  std::string Prepare() {
    try {
      PreparaRaizFirebird(Root(), system_.Path());
      return {};
    } catch (const std::exception& e) {
      return e.what();
    }
  }

  // Three separate folders: system_ is the source tree, work_ holds the root, and elsewhere_ is
  // the target of a planted link.
  TempDir system_, work_, elsewhere_;
};

// One refused case: the name shown by SCOPED_TRACE, the action that plants something at the root,
// and a phrase the error message must contain.
struct Planted {
  const char* name;
  std::function<void(const std::string& root, const std::string& elsewhere)> plant;
  const char* problem;
};

TEST_F(FirebirdRootTest, WhatIsPlantedAtTheRootIsRefusedAndNothingIsWrittenThroughIt) {
  const Planted cases[] = {
      {"a folder of another user",
       [](const std::string& root, const std::string&) {
         fs::create_directory(root);
         // A failed ASSERT inside this lambda returns only from the lambda; the loop still goes on
         // to call Prepare.
         ASSERT_EQ(::chown(root.c_str(), kOtherUser, kOtherUser), 0);
       },
       "it belongs to nobody"},
      {"a folder others may write",
       [](const std::string& root, const std::string&) {
         fs::create_directory(root);
         ASSERT_EQ(::chmod(root.c_str(), 0777), 0);
       },
       "group or others may write it (mode 0777)"},
      {"a folder the group may write",
       [](const std::string& root, const std::string&) {
         fs::create_directory(root);
         // Group write alone is refused, not only write by everyone: 0775 fails just as 0777 does.
         ASSERT_EQ(::chmod(root.c_str(), 0775), 0);
       },
       "mode 0775"},
      {"a link to a folder",
       [](const std::string& root, const std::string& elsewhere) {
         // The link points at elsewhere_, which is checked below to stay empty.
         fs::create_directory_symlink(elsewhere, root);
       },
       "it is a symbolic link"},
      {"a file", [](const std::string& root, const std::string&) { WriteFileBytes(root, "x"); },
       "it is not a folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // remove_all clears what the previous case planted; on a link it removes the link itself, not
    // the target's contents.
    fs::remove_all(Root());
    c.plant(Root(), elsewhere_.Path());
    std::string error = Prepare();
    // The message must name this exact root, give the case's problem, and give the rm -rf command
    // for the same path, so a person can clear it by hand.
    EXPECT_NE(error.find("unsafe Firebird root " + Root()), std::string::npos) << error;
    EXPECT_NE(error.find(c.problem), std::string::npos) << error;
    EXPECT_NE(error.find("rm -rf " + Root()), std::string::npos) << error;
    // is_directory follows links, so in the link case this also checks the link's target.
    if (fs::is_directory(Root())) {
      EXPECT_TRUE(fs::is_empty(Root()));
    }
    EXPECT_TRUE(fs::is_empty(elsewhere_.Path()));
  }
}

TEST_F(FirebirdRootTest, ASoundRootIsPreparedOnceAndKept) {
  ASSERT_EQ(Prepare(), "");
  struct stat st {};
  // lstat reports the root itself: if the root were a link, it would give the link's own owner and
  // mode, not its target's.
  ASSERT_EQ(::lstat(Root().c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, ::geteuid());
  // Only the permission bits are compared. 0755 has no group or others write bit, so a prepared
  // root passes the same rule that refuses the planted folders.
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  // plugins is linked to the system folder, while intl/fbintl.conf is a real copy, and
  // firebird.conf holds the system text followed by added settings.
  EXPECT_EQ(fs::read_symlink(Root() + "/plugins"), fs::path(system_ / "plugins"));
  EXPECT_FALSE(fs::is_symlink(Root() + "/intl/fbintl.conf"));
  EXPECT_EQ(ReadFileBytes(Root() + "/intl/fbintl.conf"), "intl configuration\n");
  std::string conf = ReadFileBytes(Root() + "/firebird.conf");
  // A position of 0 means the system configuration is kept as the prefix, with the added lines
  // after it.
  EXPECT_EQ(conf.find("# system configuration\n"), 0u);
  EXPECT_NE(conf.find("ServerMode = SuperClassic"), std::string::npos);

  ASSERT_EQ(::lstat((Root() + "/firebird.conf").c_str(), &st), 0);
  // The inode is recorded so a second Prepare can be checked: the same inode shows the file was
  // not replaced by a new one.
  ino_t written = st.st_ino;
  ASSERT_EQ(Prepare(), "");
  ASSERT_EQ(::lstat((Root() + "/firebird.conf").c_str(), &st), 0);
  EXPECT_EQ(st.st_ino, written) << "an unchanged configuration is not written again";
  // Names that begin with a dot count as leftovers of a write. Only the root's direct entries are
  // checked.
  for (const auto& entry : fs::directory_iterator(Root()))
    EXPECT_NE(entry.path().filename().string()[0], '.') << "no temporary file is left";
}

TEST_F(FirebirdRootTest, ALinkInsideTheRootIsReplacedNotWrittenThrough) {
  ASSERT_EQ(Prepare(), "");
  // victim lives outside the root, and its text must survive every case.
  std::string victim = elsewhere_ / "victim";
  WriteFileBytes(victim, "keep me");
  for (const char* name : {"firebird.conf", "intl/fbintl.conf"}) {
    SCOPED_TRACE(name);
    // Each configuration file is swapped for a link to victim, so a Prepare that followed the link
    // would overwrite victim.
    fs::remove(Root() + "/" + name);
    fs::create_symlink(victim, Root() + "/" + name);
    ASSERT_EQ(Prepare(), "");
    // After Prepare the name is no longer a link: it was replaced rather than followed.
    EXPECT_FALSE(fs::is_symlink(Root() + "/" + name));
    EXPECT_EQ(ReadFileBytes(victim), "keep me");
  }
}

}  // namespace
}  // namespace velkor
