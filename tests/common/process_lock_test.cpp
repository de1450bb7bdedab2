#include "common/process_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "common/folders.h"
#include "support/child_processes.h"
#include "support/temp_dir.h"

namespace velkor {
namespace {

using Outcome = ProcessLock::Outcome;

TEST(ProcessLock, OneHolderAtATimeNamedInTheFile) {
  testing::TempInstallation install;
  const std::string path = install.Root() + "trava.lock";
  // As root, the file belongs to the folder's owner (the host runs as that owner).
  const uid_t owner = ::geteuid() == 0 ? 65534 : ::geteuid();
  ASSERT_EQ(::chown(install.Root().c_str(), owner, ::getegid()), 0);
  std::string error;
  ProcessLock first;
  ASSERT_EQ(first.Take(path, error), Outcome::Taken) << error;
  EXPECT_EQ(testing::ReadFileBytes(path), std::to_string(::getpid()) + "\n" + PastaExec() + "\n");
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(info.st_uid, owner);

  // Another process meets the holder (the lock is per open file, so a second one of this
  // process would do, but a process of its own is what the lock is for).
  EXPECT_TRUE(testing::RunInChildren(1, [&](int) {
    ProcessLock second;
    std::string ignored;
    if (second.Take(path, ignored) != Outcome::HeldByAnother) throw 1;
    if (DescribeHolder(second.Other()) != "pid " + std::to_string(::getppid())) throw 2;
    if (second.Other().pastaExec != PastaExec()) throw 3;
  }));

  first.Release();
  EXPECT_EQ(testing::ReadFileBytes(path), "") << "nobody is named after the release";
  EXPECT_TRUE(testing::RunInChildren(1, [&](int) {
    ProcessLock second;
    std::string ignored;
    if (second.Take(path, ignored) != Outcome::Taken) throw 1;
  }));
}

TEST(ProcessLock, ALinkAtTheNameIsRefused) {
  testing::TempInstallation install;
  const std::string target = install.Root() + "alvo.txt", path = install.Root() + "trava.lock";
  testing::WriteFileBytes(target, "intocado");
  std::filesystem::create_symlink(target, path);
  ProcessLock lock;
  std::string error;
  EXPECT_EQ(lock.Take(path, error), Outcome::Failed);
  EXPECT_NE(error.find("cannot open " + path), std::string::npos) << error;
  EXPECT_EQ(testing::ReadFileBytes(target), "intocado");
}

}  // namespace
}  // namespace velkor
