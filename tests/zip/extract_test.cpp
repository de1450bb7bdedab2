/*
 * Exercises ExtraiZip, which unpacks a ZIP archive into a destination folder. The archives are
 * built three ways: by Info-ZIP, by Python's zipfile for names Info-ZIP will not write, and by
 * libzip through AbreZip/GravaZip for exact contents and compression. The short form reports
 * failure as false. The long form also fills a vector with the entry names and throws
 * std::runtime_error on unsafe, corrupt or missing archives, but returns false for limit refusals
 * and empty archives. The failure cases also check what was left on disk and what the day's log
 * says.
 */
#include "zip/extract.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"
#include "support/todays_log.h"
#include "zip/handle.h"

namespace velkor {
namespace {
namespace fs = std::filesystem;

using testing::ReadFileBytes;
using testing::RunShell;
using testing::TempDir;
using testing::TempInstallation;
using testing::WriteFileBytes;
using Names = std::vector<std::string>;

// Holds every value from 0 to 255 in order, so second.bin checks that NUL and high bytes come back
// unchanged.
std::string AllByteValues() {
  std::string bytes;
  for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<char>(b));
  return bytes;
}

// Single-quotes a path for RunShell so that a temporary path holding spaces stays one shell
// argument.
std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// An archive made by Info-ZIP: first.txt, sub/, sub/second.bin, run.sh (executable).
std::string MakeArchiveWithZip(const TempDir& dir) {
  // The CRLF ending in first.txt lets the first test check that no line-ending translation
  // happens.
  WriteFileBytes(dir / "src/first.txt", "primeiro arquivo\r\n");
  WriteFileBytes(dir / "src/sub/second.bin", AllByteValues());
  WriteFileBytes(dir / "src/run.sh", "#!/bin/sh\necho ok\n");
  // Adds the owner's execute bits, so the archive records a mode that the first test compares
  // after extraction.
  fs::permissions(dir / "src/run.sh", fs::perms::owner_all, fs::perm_options::add);
  std::string archive = dir / "pacote.zip";
  // Because zip -r is given the folder sub, it also stores a "sub/" folder entry, which is why the
  // reported names include it.
  EXPECT_EQ(RunShell("cd " + Quoted(dir / "src") + " && zip -q -r " + Quoted(archive) +
                     " first.txt sub run.sh"),
            0);
  return archive;
}

// Python's zipfile writes any entry name as given, which Info-ZIP refuses to do.
std::string MakeArchiveWithNames(const std::string& archive, const Names& names) {
  // The script takes the archive path as argv[1] and each entry name after it. Each entry holds
  // "conteudo " plus its own name, which the backslash test reads back.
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

// One entry for MakeArchive; stored selects ZIP_CM_STORE instead of libzip's default compression.
struct Entry {
  std::string name, data;
  bool stored = false;  // kept as it is instead of deflated
};

// An archive written by libzip, entries in the order given.
std::string MakeArchive(const std::string& archive, const std::vector<Entry>& entries) {
  // ZIP_TRUNCATE replaces any file already at the path. Each source points into e.data and libzip
  // does not free it, so the entries vector must outlive GravaZip.
  ZipHandle zip = AbreZip(archive, ZIP_CREATE | ZIP_TRUNCATE, "test archive: ");
  for (const Entry& e : entries) {
    zip_source_t* source = zip_source_buffer(zip.get(), e.data.data(), e.data.size(), 0);
    zip_int64_t index = zip_file_add(zip.get(), e.name.c_str(), source, ZIP_FL_ENC_UTF_8);
    EXPECT_GE(index, 0) << ErroDoZip(zip.get());
    if (e.stored) {
      EXPECT_EQ(zip_set_file_compression(zip.get(), index, ZIP_CM_STORE, 0), 0);
    }
  }
  GravaZip(zip, "test archive: ");
  return archive;
}

// Each entry is one stored byte named e0, e1 and so on, so a large count reaches the entry limit
// without touching the size or ratio limits.
std::vector<Entry> TinyEntries(int count) {
  std::vector<Entry> entries;
  for (int i = 0; i < count; ++i) entries.push_back({"e" + std::to_string(i), "x", true});
  return entries;
}

// Rewrites the uncompressed size of the only entry, in its local header and in the central
// directory alike, so the archive stays consistent and only lies about that size.
void DeclareSize(const std::string& archive, std::uint32_t size) {
  // Offset 22 of a local file header and offset 24 of a central directory record hold the
  // uncompressed size, little-endian. For example, 1000 becomes the bytes e8 03 00 00. With a
  // single entry, the first match of each signature is that entry's header.
  std::string bytes = ReadFileBytes(archive);
  auto put = [&](std::size_t at) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((size >> (8 * i)) & 0xff);
  };
  std::size_t local = bytes.find("PK\x03\x04");
  std::size_t central = bytes.find("PK\x01\x02");
  ASSERT_NE(local, std::string::npos);
  ASSERT_NE(central, std::string::npos);
  put(local + 22);
  put(central + 24);
  WriteFileBytes(archive, bytes);
}

// Walks the tree without entering links to folders. A link counts only when its target exists as a
// regular file, so a file created through dest/file-link.txt would be listed.
Names RegularFilesUnder(const std::string& folder) {
  Names files;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) files.push_back(entry.path().string());
  return files;
}

// names starts with "stale" and comes back holding only the archive's entries, in archive order,
// so the long form replaces the vector's contents rather than appending to them.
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

// The old first.txt is longer than the new content, so comparing the whole file checks that it is
// truncated and not merely overwritten from the start. The trailing slash on dest is accepted as
// well.
TEST(ExtraiZip, LongFormDeletesTheArchiveWhenAsked) {
  TempDir dir;
  std::string archive = MakeArchiveWithZip(dir);
  WriteFileBytes(dir / "dest/first.txt", "versão antiga, mais longa que a nova");
  Names names;
  EXPECT_TRUE(ExtraiZip(archive, dir / "dest/", true, names));
  EXPECT_FALSE(fs::exists(archive));
  EXPECT_EQ(ReadFileBytes(dir / "dest/first.txt"), "primeiro arquivo\r\n") << "overwritten";
}

// An empty destination means the archive's own folder. The short form keeps the archive even
// though true is passed. The second call creates the missing nested folders.
TEST(ExtraiZip, ShortFormUsesTheArchiveFolderAndKeepsTheArchive) {
  TempDir dir;
  std::string archive = MakeArchiveWithZip(dir);
  EXPECT_TRUE(ExtraiZip(archive, "", true));
  EXPECT_EQ(ReadFileBytes(dir / "sub/second.bin"), AllByteValues());
  EXPECT_TRUE(fs::exists(archive));

  EXPECT_TRUE(ExtraiZip(archive, dir / "new/nested/dest", false));
  EXPECT_TRUE(fs::exists(dir / "new/nested/dest/first.txt"));
}

// A backslash in an entry name acts as a folder separator. For an archive with no entries, the
// short form succeeds, but the long form returns false with names empty and, having no first
// entry, does not delete the archive.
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

// good.txt comes before each hostile name, yet nothing may be written, not even good.txt. The
// links dest/link and dest/file-link.txt exist before extraction and point into outside/.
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
    // Replaces the 10-character "/ABSOLUTE/" prefix with this test's temporary folder, so the
    // absolute name points somewhere the test can inspect.
    if (name.rfind("/ABSOLUTE/", 0) == 0) name = dir.Path() + name.substr(10);
    std::string archive = MakeArchiveWithNames(dir / "hostile.zip", {"good.txt", name});

    EXPECT_FALSE(ExtraiZip(archive, dir / "dest", false));
    Names names;
    EXPECT_THROW(ExtraiZip(archive, dir / "dest", true, names), std::runtime_error);

    // The archive must be the only regular file anywhere under the temporary folder.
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
  // zip -0 stores the data uncompressed, so flipping one bit 10 bytes after MARCA changes the
  // content while the recorded CRC stays the same.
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
      // The message names either the archive or, in the CRC case, the entry whose check failed.
      EXPECT_TRUE(Mentions(message, "corrupt.zip") || Mentions(message, "data.txt")) << message;
    }
    EXPECT_TRUE(fs::exists(archive));
    EXPECT_FALSE(fs::exists(dir / "dest/data.txt")) << "no half-written file";
  }
  // A missing archive gives false from the short form and an exception from the long form, even
  // with deletion off.
  EXPECT_FALSE(ExtraiZip(dir / "missing.zip", dir / "dest", false));
  Names names;
  EXPECT_THROW(ExtraiZip(dir / "missing.zip", dir / "dest", false, names), std::runtime_error);
}

// Default limits refuse the 8 MiB of zeros by ratio and the 100,000 tiny entries by count. The
// pairs of cases show that a configured limit is inclusive: 4 entries pass ZipEntradasMaximo=4 and
// 5 fail; 1000 bytes pass ZipTamanhoMaximo=1000 and 600+600 fail. Raising ZipRazaoMaxima to 2000
// lets the zeros through.
TEST(ExtraiZip, ArchivesBeyondTheLimitsAreRefusedBeforeAnythingIsWritten) {
  const std::string zeros(8 << 20, '\0');  // deflates about 1000:1
  struct Case {
    const char* why;
    std::vector<Entry> entries;
    std::string settings;  // [INSTALACAO] lines
    const char* logged;    // the limit named by the refusal; empty: extracted
  };
  const Case cases[] = {
      {"zip bomb", {{"zeros.bin", zeros}}, "", "ZipRazaoMaxima"},
      {"100,000 tiny entries", TinyEntries(100000), "", "ZipEntradasMaximo"},
      {"more entries than set", TinyEntries(5), "ZipEntradasMaximo=4", "ZipEntradasMaximo"},
      {"as many entries as set", TinyEntries(4), "ZipEntradasMaximo=4", ""},
      {"more bytes than set",
       {{"a", std::string(600, 'a'), true}, {"b", std::string(600, 'b'), true}},
       "ZipTamanhoMaximo=1000",
       "ZipTamanhoMaximo"},
      {"as many bytes as set", {{"a", std::string(1000, 'a'), true}}, "ZipTamanhoMaximo=1000", ""},
      {"ratio above the one set", {{"zeros.bin", zeros}}, "ZipRazaoMaxima=2000", ""},
      {"small entries are not judged by ratio", {{"zeros.txt", std::string(1 << 20, ' ')}}, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    TempInstallation installation;
    // An empty settings line leaves the [INSTALACAO] section without keys, so those cases run with
    // the default limits.
    installation.WriteConfigIni("[INSTALACAO]\n" + c.settings + "\n");
    std::string archive = MakeArchive(installation.Root() + "limite.zip", c.entries);
    const std::string dest = installation.Root() + "dest";
    bool extracts = std::string(c.logged).empty();

    EXPECT_EQ(ExtraiZip(archive, dest, false), extracts);
    Names names;
    EXPECT_EQ(ExtraiZip(archive, dest, true, names), extracts);
    // Even when it refuses, the long form reports one name per entry.
    EXPECT_EQ(names.size(), c.entries.size());
    if (extracts) {
      EXPECT_EQ(RegularFilesUnder(dest).size(), c.entries.size());
      continue;
    }
    // On refusal the destination folder is not even created.
    EXPECT_FALSE(fs::exists(dest)) << "nothing written";
    EXPECT_TRUE(fs::exists(archive));
    std::string log = testing::LogDoDia();
    EXPECT_NE(log.find("-ExtraiZip: arquivo recusado, "), std::string::npos) << log;
    EXPECT_NE(log.find(std::string("(Config.ini, INSTALACAO, ") + c.logged + ");"),
              std::string::npos)
        << log;
  }
}

TEST(ExtraiZip, AnEntryWithMoreDataThanItDeclaresFailsAndLeavesNoFile) {
  for (bool stored : {true, false}) {
    SCOPED_TRACE(stored ? "stored" : "deflated");
    TempInstallation installation;
    std::string archive = MakeArchive(installation.Root() + "mente.zip",
                                      {{"data.txt", std::string(100000, 'd'), stored}});
    // The archive now declares 1000 bytes but holds 100,000, so the excess shows up only while the
    // data is being written.
    DeclareSize(archive, 1000);
    const std::string dest = installation.Root() + "dest";

    EXPECT_FALSE(ExtraiZip(archive, dest, false));
    Names names;
    EXPECT_THROW(ExtraiZip(archive, dest, false, names), std::runtime_error);
    // The partly written file is removed once the entry exceeds its declared size.
    EXPECT_FALSE(fs::exists(dest + "/data.txt")) << "no oversized file left";
    EXPECT_NE(testing::LogDoDia().find("-ExtraiZip: falha ao extrair " + dest +
                                       "/data.txt: a entrada tem mais dados que os 1000 bytes "
                                       "declarados;"),
              std::string::npos);
  }
}

TEST(ExtraiZip, ALinkPlantedDuringTheExtractionIsNotFollowed) {
  TempInstallation installation;
  const std::string dest = installation.Root() + "dest/";
  const std::string outside = installation.Root() + "outside";
  fs::create_directories(outside);
  // The first entry takes a while to write; the link goes where the second one's folder
  // belongs as soon as the first file appears, after the names were checked.
  std::string archive = MakeArchive(
      installation.Root() + "corrida.zip",
      {{"primeiro.bin", std::string(32 << 20, 'p'), true}, {"sub/segundo.txt", "conteudo", false}});
  // planted means the link was made; tooLate means creating it failed, so the extraction had
  // already made sub.
  std::atomic<bool> planted{false}, tooLate{false};
  // Polls until primeiro.bin appears, giving up after 2,000,000 checks, then puts a link to
  // outside where the folder sub will go. The error_code overloads keep the thread from throwing.
  std::thread planter([&] {
    std::error_code error;
    for (int i = 0; i < 2000000 && !fs::exists(fs::symlink_status(dest + "primeiro.bin", error));)
      ++i;
    fs::create_directory_symlink(outside, dest + "sub", error);
    (error ? tooLate : planted) = true;
  });
  bool extracted = ExtraiZip(archive, dest, false);
  planter.join();
  // If sub already existed, the race was lost and the test proves nothing, so it is skipped.
  if (tooLate) GTEST_SKIP() << "the extraction reached the folder before the link was planted";
  ASSERT_TRUE(planted);
  EXPECT_FALSE(extracted);
  // The extraction must fail opening sub rather than follow the link, so outside stays empty.
  EXPECT_TRUE(fs::is_empty(outside)) << "nothing written through the link";
  EXPECT_NE(testing::LogDoDia().find("não foi possível abrir a pasta " + dest + "sub"),
            std::string::npos);
}

TEST(ExtraiZip, AnArchiveThatDoesNotFitTheFreeSpaceIsRefused) {
  TempInstallation installation;
  const std::string small = installation.Root() + "pequeno";
  fs::create_directories(small);
  // Mounting needs privileges, so without them the test is skipped. The 16 MiB tmpfs gives a
  // destination with little free space.
  if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=16m") != 0)
    GTEST_SKIP() << "a small file system cannot be mounted here";
  // Detaches the mount when the scope ends, including when an assertion returns early.
  struct Unmount {
    std::string path;
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{small};
  std::string archive = MakeArchive(installation.Root() + "grande.zip",
                                    {{"um.bin", std::string(1 << 20, 'u'), true}});

  // The 1 MiB entry fits under the 16 MiB mount, yet it is refused and the log cites the free
  // bytes, so the requirement checked is more than the entry's size alone.
  EXPECT_FALSE(ExtraiZip(archive, small + "/dest", false));
  EXPECT_FALSE(fs::exists(small + "/dest"));
  EXPECT_NE(testing::LogDoDia().find("bytes livres em " + small + "/dest;"), std::string::npos)
      << testing::LogDoDia();
  Names names;
  EXPECT_TRUE(ExtraiZip(archive, installation.Root() + "dest", false, names))
      << "the same archive fits a larger disk";
}

}  // namespace
}  // namespace velkor
