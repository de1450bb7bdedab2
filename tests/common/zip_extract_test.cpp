#include "common/zip_extract.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace velkor {
namespace {
namespace fs = std::filesystem;

using testing::ReadFileBytes;
using testing::RunShell;
using testing::TempDir;
using testing::WriteFileBytes;
using Names = std::vector<std::string>;

std::string AllByteValues() {
  std::string bytes;
  for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<char>(b));
  return bytes;
}

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// An archive made by Info-ZIP: first.txt, sub/, sub/second.bin, run.sh (executable).
std::string MakeArchiveWithZip(const TempDir& dir) {
  WriteFileBytes(dir / "src/first.txt", "primeiro arquivo\r\n");
  WriteFileBytes(dir / "src/sub/second.bin", AllByteValues());
  WriteFileBytes(dir / "src/run.sh", "#!/bin/sh\necho ok\n");
  fs::permissions(dir / "src/run.sh", fs::perms::owner_all, fs::perm_options::add);
  std::string archive = dir / "pacote.zip";
  EXPECT_EQ(RunShell("cd " + Quoted(dir / "src") + " && zip -q -r " + Quoted(archive) +
                     " first.txt sub run.sh"),
            0);
  return archive;
}

// Python's zipfile writes any entry name as given, which Info-ZIP refuses to do.
std::string MakeArchiveWithNames(const std::string& archive, const Names& names) {
  std::string command =
      "python3 -c 'import sys, zipfile\n"
      "with zipfile.ZipFile(sys.argv[1], \"w\") as z:\n"
      "    for n in sys.argv[2:]: z.writestr(n, \"conteudo \" + n)' " +
      Quoted(archive);
  for (const auto& name : names) command += " " + Quoted(name);
  EXPECT_EQ(RunShell(command), 0);
  return archive;
}

bool Mentions(const std::string& message, const std::string& what) {
  return message.find(what) != std::string::npos;
}

Names RegularFilesUnder(const std::string& folder) {
  Names files;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) files.push_back(entry.path().string());
  return files;
}

TEST(ExtraiZip, LongFormExtractsEveryEntryAndReportsTheFirst) {
  TempDir dir;
  std::string archive = MakeArchiveWithZip(dir);
  Names names{"stale"};
  ASSERT_TRUE(ExtraiZip(archive, dir / "dest", false, names));

  EXPECT_EQ(names, (Names{"first.txt", "sub/", "sub/second.bin", "run.sh"}));
  EXPECT_EQ(ReadFileBytes(dir / "dest/first.txt"), "primeiro arquivo\r\n");
  EXPECT_EQ(ReadFileBytes(dir / "dest/sub/second.bin"), AllByteValues());
  EXPECT_TRUE(fs::status(dir / "dest/run.sh").permissions() ==
              fs::status(dir / "src/run.sh").permissions())
      << "executables stay executable";
  EXPECT_TRUE(fs::exists(archive)) << "kept when not asked to delete";
}

TEST(ExtraiZip, LongFormDeletesTheArchiveWhenAsked) {
  TempDir dir;
  std::string archive = MakeArchiveWithZip(dir);
  WriteFileBytes(dir / "dest/first.txt", "versão antiga, mais longa que a nova");
  Names names;
  EXPECT_TRUE(ExtraiZip(archive, dir / "dest/", true, names));
  EXPECT_FALSE(fs::exists(archive));
  EXPECT_EQ(ReadFileBytes(dir / "dest/first.txt"), "primeiro arquivo\r\n") << "overwritten";
}

TEST(ExtraiZip, ShortFormUsesTheArchiveFolderAndKeepsTheArchive) {
  TempDir dir;
  std::string archive = MakeArchiveWithZip(dir);
  EXPECT_TRUE(ExtraiZip(archive, "", true));
  EXPECT_EQ(ReadFileBytes(dir / "sub/second.bin"), AllByteValues());
  EXPECT_TRUE(fs::exists(archive));

  EXPECT_TRUE(ExtraiZip(archive, dir / "new/nested/dest", false));
  EXPECT_TRUE(fs::exists(dir / "new/nested/dest/first.txt"));
}

TEST(ExtraiZip, BackslashesSeparateFoldersAndEmptyArchivesHaveNoFirstEntry) {
  TempDir dir;
  std::string windows = MakeArchiveWithNames(dir / "windows.zip", {"pasta\\arquivo.txt"});
  Names names;
  EXPECT_TRUE(ExtraiZip(windows, dir / "dest", false, names));
  EXPECT_EQ(ReadFileBytes(dir / "dest/pasta/arquivo.txt"), "conteudo pasta\\arquivo.txt");

  std::string empty = MakeArchiveWithNames(dir / "empty.zip", {});
  EXPECT_TRUE(ExtraiZip(empty, dir / "dest", true));
  EXPECT_FALSE(ExtraiZip(empty, dir / "dest", true, names));
  EXPECT_TRUE(names.empty());
  EXPECT_TRUE(fs::exists(empty)) << "not deleted: the first entry does not exist";
}

TEST(ExtraiZip, RefusesArchivesThatWriteOutsideTheDestination) {
  struct Case {
    const char* why;
    std::string hostileName;
  };
  const Case cases[] = {
      {"parent folder", "../evil.txt"},
      {"climbing from a subfolder", "sub/../../evil.txt"},
      {"absolute path", "/ABSOLUTE/outside/abs.txt"},
      {"backslash parent", "..\\evil.txt"},
      {"backslash climbing from a subfolder", "sub\\..\\..\\evil.txt"},
      {"drive letter", "C:\\evil.txt"},
      {"link to a folder outside", "link/evil.txt"},
      {"link to a file outside", "file-link.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir dir;
    fs::create_directories(dir / "dest");
    fs::create_directories(dir / "outside");
    fs::create_directory_symlink(dir / "outside", dir / "dest/link");
    fs::create_symlink(dir / "outside/target.txt", dir / "dest/file-link.txt");
    std::string name = c.hostileName;
    if (name.rfind("/ABSOLUTE/", 0) == 0) name = dir.Path() + name.substr(10);
    std::string archive = MakeArchiveWithNames(dir / "hostile.zip", {"good.txt", name});

    EXPECT_FALSE(ExtraiZip(archive, dir / "dest", false));
    Names names;
    EXPECT_THROW(ExtraiZip(archive, dir / "dest", true, names), std::runtime_error);

    EXPECT_EQ(RegularFilesUnder(dir.Path()), Names{archive}) << "nothing written anywhere";
    EXPECT_FALSE(fs::exists(dir / "evil.txt"));
    EXPECT_FALSE(fs::exists(dir / "outside/target.txt"));
    EXPECT_TRUE(fs::exists(archive));
  }
}

TEST(ExtraiZip, CorruptArchivesFail) {
  TempDir dir;
  std::string good = ReadFileBytes(MakeArchiveWithZip(dir));

  WriteFileBytes(dir / "stored/data.txt", "MARCA" + std::string(1000, 'd'));
  ASSERT_EQ(RunShell("cd " + Quoted(dir / "stored") + " && zip -q -0 ../crc.zip data.txt"), 0);
  std::string badCrc = ReadFileBytes(dir / "crc.zip");
  badCrc[badCrc.find("MARCA") + 10] ^= 1;  // stored data no longer matches its CRC

  struct Case {
    const char* why;
    std::string bytes;
  };
  const Case cases[] = {
      {"not a ZIP", "isto não é um arquivo zip, apenas texto qualquer"},
      {"truncated", good.substr(0, good.size() / 2)},
      {"empty file", ""},
      {"wrong CRC", badCrc},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::string archive = dir / "corrupt.zip";
    WriteFileBytes(archive, c.bytes);
    EXPECT_FALSE(ExtraiZip(archive, dir / "dest", false));
    Names names;
    try {
      ExtraiZip(archive, dir / "dest", true, names);
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      std::string message = e.what();
      EXPECT_TRUE(Mentions(message, "corrupt.zip") || Mentions(message, "data.txt")) << message;
    }
    EXPECT_TRUE(fs::exists(archive));
    EXPECT_FALSE(fs::exists(dir / "dest/data.txt")) << "no half-written file";
  }
  EXPECT_FALSE(ExtraiZip(dir / "missing.zip", dir / "dest", false));
  Names names;
  EXPECT_THROW(ExtraiZip(dir / "missing.zip", dir / "dest", false, names), std::runtime_error);
}

}  // namespace
}  // namespace velkor
