#include "common/durable_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace velkor {
namespace {
namespace fs = std::filesystem;
using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;

// Every name in the folder but "." and "..", sorted.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

mode_t ModeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// The umask of the process for one scope.
class Umask {
 public:
  explicit Umask(mode_t mask) : old_(::umask(mask)) {}
  ~Umask() { ::umask(old_); }

 private:
  mode_t old_;
};

const char* Which(bool named) { return named ? "named temporary" : "unnamed temporary"; }

// What lies at the final name before the write, and whether the write replaces it.
TEST(DurableFile, ReplacesOrKeepsWhatIsThereWithoutFollowingALink) {
  enum class There { Nothing, File, LinkToOutside, DanglingLink };
  const struct {
    There there;
    bool replace;
    bool placed;  // the new content is under the name
  } cases[] = {
      {There::Nothing, true, true},       {There::Nothing, false, true},
      {There::File, true, true},          {There::File, false, false},
      {There::LinkToOutside, true, true}, {There::LinkToOutside, false, false},
      {There::DanglingLink, true, true},  {There::DanglingLink, false, false},
  };
  for (bool named : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(Which(named)) + ", case " + std::to_string(int(c.there)) +
                   (c.replace ? ", Commit" : ", CommitNew"));
      TempDir dir;
      const std::string path = dir / "arquivo.txt";
      const std::string outside = dir / "alheio.txt";
      WriteFileBytes(outside, "não tocar");
      if (c.there == There::File) WriteFileBytes(path, "antigo");
      if (c.there == There::LinkToOutside) fs::create_symlink(outside, path);
      if (c.there == There::DanglingLink) fs::create_symlink(dir / "nada", path);

      DurableFile file(path, {.namedTemporary = named});
      file.Write("novo");
      if (c.replace)
        file.Commit();
      else
        EXPECT_EQ(file.CommitNew(), c.placed);

      EXPECT_EQ(ReadFileBytes(outside), "não tocar");
      EXPECT_FALSE(fs::exists(dir / "nada"));
      if (c.placed) {
        EXPECT_FALSE(fs::is_symlink(path));
        EXPECT_EQ(ReadFileBytes(path), "novo");
      } else {
        EXPECT_EQ(fs::is_symlink(path), c.there != There::File);
        if (c.there == There::File) {
          EXPECT_EQ(ReadFileBytes(path), "antigo");
        }
      }
      EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"alheio.txt", "arquivo.txt"}))
          << "no temporary file left";
    }
  }
}

// The mode a new file gets, or the one of the file it replaces; root also keeps the owner.
TEST(DurableFile, GivesTheModeAskedForOrKeepsTheReplacedFilesModeAndOwner) {
  const bool root = ::geteuid() == 0;
  constexpr uid_t kOther = 65534;
  const struct {
    const char* what;
    DurableFileOptions options;
    mode_t before;  // 0: no file there
    mode_t expected;
    bool ownerOfFolder;  // else of the file replaced
  } cases[] = {
      {"umask applies", {.mode = 0666}, 0, 0640, false},
      {"umask applies over a file", {.mode = 0644}, 0604, 0640, false},
      {"exact", {.mode = 0666, .exactMode = true}, 0, 0666, false},
      {"exact over a file", {.mode = 0640, .exactMode = true}, 0604, 0640, false},
      {"kept", {.mode = 0600, .exactMode = true, .keepsReplaced = true}, 0604, 0604, false},
      {"kept, new file", {.mode = 0600, .exactMode = true, .keepsReplaced = true}, 0, 0600, true},
  };
  const Umask umask(027);
  for (bool named : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(Which(named)) + ", " + c.what);
      TempDir dir;
      const std::string folder = dir / "pasta", path = folder + "/Config.ini";
      fs::create_directory(folder);
      if (root) {
        ASSERT_EQ(::chown(folder.c_str(), kOther + 1, kOther + 1), 0);
      }
      if (c.before) {
        WriteFileBytes(path, "antigo");
        ASSERT_EQ(::chmod(path.c_str(), c.before), 0);
        if (root) {
          ASSERT_EQ(::chown(path.c_str(), kOther, kOther), 0);
        }
      }
      DurableFileOptions options = c.options;
      options.namedTemporary = named;
      WriteFileDurably(path, "novo", options);
      EXPECT_EQ(ReadFileBytes(path), "novo");
      EXPECT_EQ(ModeOf(path), c.expected);
      struct stat info {};
      ASSERT_EQ(::stat(path.c_str(), &info), 0);
      const bool keeps = c.options.keepsReplaced;
      if (root && keeps) {
        EXPECT_EQ(info.st_uid, c.ownerOfFolder ? kOther + 1 : kOther);
      }
      if (!keeps) {
        EXPECT_EQ(info.st_uid, ::geteuid()) << "only the writer's own";
      }
    }
  }
}

// "<name>.tmp" holding what a killed writer left, or what someone else put there: the next
// writer removes it, and never writes through it.
TEST(DurableFile, TakesAwayWhatLiesAtItsTemporaryNameWithoutFollowingIt) {
  enum class Leftover { Partial, LinkToOutside, DanglingLink, Fifo };
  for (bool named : {false, true}) {
    for (bool replace : {true, false}) {
      for (Leftover leftover :
           {Leftover::Partial, Leftover::LinkToOutside, Leftover::DanglingLink, Leftover::Fifo}) {
        SCOPED_TRACE(std::string(Which(named)) + (replace ? ", Commit" : ", CommitNew") +
                     ", leftover " + std::to_string(int(leftover)));
        TempDir dir;
        const std::string path = dir / "arquivo.txt", temporary = path + ".tmp";
        const std::string outside = dir / "alheio.txt";
        WriteFileBytes(outside, "não tocar");
        if (leftover == Leftover::Partial) WriteFileBytes(temporary, "metade de um");
        if (leftover == Leftover::LinkToOutside) fs::create_symlink(outside, temporary);
        if (leftover == Leftover::DanglingLink) fs::create_symlink(dir / "nada", temporary);
        if (leftover == Leftover::Fifo) {
          ASSERT_EQ(::mkfifo(temporary.c_str(), 0600), 0);
        }

        DurableFile file(path, {.namedTemporary = named});
        file.Write("novo");
        if (replace)
          file.Commit();
        else
          EXPECT_TRUE(file.CommitNew());
        EXPECT_EQ(ReadFileBytes(path), "novo");
        EXPECT_EQ(ReadFileBytes(outside), "não tocar");
        EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"alheio.txt", "arquivo.txt"}));
      }
    }
  }
}

// A second writer of the same file never takes a live writer's temporary file for a
// leftover: it waits until the first one has committed, then writes its own.
TEST(DurableFile, ASecondWriterWaitsForTheFirstOnesTemporaryFile) {
  TempDir dir;
  const std::string path = dir / "arquivo.txt";
  DurableFile first(path, {.namedTemporary = true});
  first.Write("primeiro");
  ASSERT_TRUE(fs::exists(path + ".tmp"));
  std::thread second([&] { WriteFileDurably(path, "segundo", {.namedTemporary = true}); });
  // Gives the second writer the time to find the file (the outcome is the same without).
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  first.Commit();
  second.join();
  EXPECT_EQ(ReadFileBytes(path), "segundo");
  EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"arquivo.txt"});
}

// A file given up before its commit, one over its limit, and failures leave nothing.
TEST(DurableFile, AWriteThatIsNotCommittedLeavesNothing) {
  for (bool named : {false, true}) {
    SCOPED_TRACE(Which(named));
    TempDir dir;
    const std::string path = dir / "arquivo.txt";
    WriteFileBytes(path, "antigo");
    {
      DurableFile file(path, {.namedTemporary = named});
      file.Write("abandonado");
    }
    WriteFileBytes(dir / "fonte", std::string(3000, 'x'));
    {
      const int source = ::open((dir / "fonte").c_str(), O_RDONLY | O_CLOEXEC);
      DurableFile file(path, {.namedTemporary = named});
      EXPECT_FALSE(file.CopyFrom(source, dir / "fonte", 2999));
      ::close(source);
    }
    EXPECT_EQ(ReadFileBytes(path), "antigo");
    fs::create_directory(dir / "pasta");
    try {
      WriteFileDurably(dir / "pasta", "sobre uma pasta", {.namedTemporary = named});
      ADD_FAILURE() << "a folder is not replaced";
    } catch (const std::system_error& e) {
      const std::string expected = "Não foi possível gravar " + (dir / "pasta") + ": ";
      EXPECT_EQ(std::string(e.what()).rfind(expected, 0), 0u) << e.what();
    }
    EXPECT_THROW(WriteFileDurably(dir / "nao-existe/arquivo.txt", "x", {.namedTemporary = named}),
                 std::system_error);
    EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"arquivo.txt", "fonte", "pasta"}));
    EXPECT_TRUE(fs::is_empty(dir / "pasta"));
  }
}

// What a writer puts under the name: a header with its generation and size, then bytes that
// follow from both, so a reader can tell a whole file from an empty, cut or mixed one.
std::string Content(std::uint64_t generation) {
  const std::size_t size = 1 + (generation * 7919) % (512 * 1024);
  std::string bytes = std::to_string(generation) + " " + std::to_string(size) + "\n";
  bytes.reserve(bytes.size() + size);
  for (std::size_t i = 0; i < size; ++i) bytes += char('a' + (generation + i * 31) % 26);
  return bytes;
}

bool Whole(const std::string& bytes) {
  const std::size_t blank = bytes.find(' ');
  if (blank == std::string::npos || blank == 0 || blank > 19) return false;
  const std::string generation = bytes.substr(0, blank);
  if (generation.find_first_not_of("0123456789") != std::string::npos) return false;
  return Content(std::stoull(generation)) == bytes;
}

// The file rewritten again and again by a child killed with SIGKILL at a random moment:
// after each kill the name holds one whole content, the old or a new one, and no temporary
// file is left but the one the killed writer was writing, which the next writer removes.
void KillTheWriterAtRandomMoments(const DurableFileOptions& options, const char* which) {
  TempDir dir;
  const std::string path = dir / "dados.bin";
  WriteFileDurably(path, Content(0));
  std::mt19937_64 random(std::random_device{}());
  int changed = 0, leftovers = 0;
  constexpr int kRounds = 200;
  for (int round = 1; round <= kRounds; ++round) {
    const std::string before = ReadFileBytes(path);
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
      try {
        for (std::uint64_t generation = std::uint64_t(round) << 32;; ++generation)
          WriteFileDurably(path, Content(generation), options);
      } catch (...) {
      }
      ::_exit(1);  // no exit handlers of the test process in the child
    }
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
    ASSERT_EQ(::kill(writer, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the writer failed before it was killed";

    const std::string after = ReadFileBytes(path);
    ASSERT_TRUE(Whole(after)) << "round " << round << ": " << after.size() << " bytes";
    changed += after != before;
    std::vector<std::string> names = Names(dir.Path());
    ASSERT_LE(names.size(), 2u) << "round " << round;
    if (names.size() == 2) {
      ASSERT_EQ(names[1], "dados.bin.tmp") << "round " << round;
      ++leftovers;
    }
  }
  WriteFileDurably(path, Content(1), options);
  EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"dados.bin"});
  std::cout << which << ": " << kRounds << " kills, " << changed << " with a new content, "
            << leftovers << " leaving the killed writer's file" << std::endl;
  EXPECT_GT(changed, 0);
}

TEST(DurableFile, AKilledWriterNeverLeavesAnEmptyOrPartialFileUnderTheName) {
  KillTheWriterAtRandomMoments({}, Which(false));
}

TEST(DurableFile, AKilledWriterNeverLeavesAnEmptyOrPartialFileUnderTheNameWithANamedTemporary) {
  KillTheWriterAtRandomMoments({.namedTemporary = true}, Which(true));
}

// A batch's files wait for one sync of their file system, yet still take their names whole.
TEST(DurableFile, AKilledWriterOfABatchSyncedLaterNeverLeavesAPartialFileUnderTheName) {
  KillTheWriterAtRandomMoments({.deferredSync = true}, "sync deferred");
  TempDir dir;
  EXPECT_NO_THROW(SyncFileSystemOf(dir.Path()));
  try {
    SyncFileSystemOf(dir / "nada");
    ADD_FAILURE() << "a missing path has no file system to sync";
  } catch (const std::system_error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Não foi possível gravar " + (dir / "nada"), 0), 0u)
        << e.what();
  }
}

}  // namespace
}  // namespace velkor
