/*
 * Tests reading the version resource of Windows executables and ordering version texts. BuildPe
 * compiles a resource script with the cross windres and links the object with ld, so each test
 * reads a real PE file made in its own temporary folder. The tests cover several cases: the
 * version given dotted and as bare digits, empty text for anything without a version, the test
 * binary's own version against the build's macros, and the rules ComparaVersoes follows for dotted
 * and undotted texts.
 */
#include "common/file_version.h"

#include <gtest/gtest.h>

#include <string>

#include "support/temp_dir.h"

namespace velkor {
namespace {

// Builds a small Windows executable from a resource script using the cross binutils.
std::string BuildPe(const testing::TempDir& dir, const std::string& resourceScript) {
  std::string rc = dir / "v.rc", obj = dir / "v.o", exe = dir / "v.exe";
  testing::WriteFileBytes(rc, resourceScript);
  // The && runs the link only when windres succeeded, and the linked file carries the resources
  // with no code entry.
  std::string build = "x86_64-w64-mingw32-windres --preprocessor=cpp --preprocessor-arg=-P " +
                      rc + " -O coff -o " + obj + " && x86_64-w64-mingw32-ld --entry=0 " + obj +
                      " -o " + exe + " 2>&1";
  // EXPECT rather than ASSERT: a failed build still returns the path, so the caller's checks then
  // fail on a missing file, with the build command printed here.
  EXPECT_EQ(testing::RunShell(build), 0) << build;
  return exe;
}

// Numeric FILEVERSION/PRODUCTVERSION fields take comma-separated parts while the string
// FileVersion takes dotted text, so a test supplies both forms of one version.
std::string VersionScript(const std::string& commas, const std::string& dotted) {
  return "1 VERSIONINFO\nFILEVERSION " + commas + "\nPRODUCTVERSION " + commas +
         "\nBEGIN\n BLOCK \"StringFileInfo\"\n BEGIN\n  BLOCK \"041604E4\"\n  BEGIN\n"
         "   VALUE \"FileVersion\", \"" +
         dotted + "\"\n  END\n END\nEND\n";
}

TEST(FileVersion, ReadsTheVersionResourceOfAWindowsExecutable) {
  testing::TempDir dir;
  std::string exe = BuildPe(dir, VersionScript("2,0,10,5", "2.0.10.5"));
  EXPECT_EQ(VersaoArquivo(exe), "2.0.10.5");
  EXPECT_EQ(VersaoExe(exe, false), "2.0.10.5");
  EXPECT_EQ(VersaoExe(exe, true), "20105");
}

TEST(FileVersion, FilesWithoutVersionGiveEmptyTexts) {
  testing::TempDir dir;
  // The file has a resource section, but with a string table only and no VERSIONINFO.
  std::string noResource = BuildPe(dir, "STRINGTABLE\nBEGIN\n 1 \"sem versao\"\nEND\n");
  testing::WriteFileBytes(dir / "texto.txt", "MZ not really an executable");
  testing::WriteFileBytes(dir / "vazio.exe", "");
  // A PE without version, a text file that only starts with MZ, an empty file and a missing path
  // must all give empty text.
  for (const std::string& path :
       {noResource, dir / "texto.txt", dir / "vazio.exe", dir / "ausente.exe"}) {
    EXPECT_EQ(VersaoArquivo(path), "") << path;
    EXPECT_EQ(VersaoExe(path, true), "") << path;
  }
}

TEST(FileVersion, TheExecutableCarriesItsOwnVersion) {
  // The expected text is built from the build's version macros, so the binary must have been
  // linked with a matching resource.
  std::string expected = std::to_string(VELKOR_VERSION_MAJOR) + "." +
                         std::to_string(VELKOR_VERSION_MINOR) + "." +
                         std::to_string(VELKOR_VERSION_PATCH) + "." +
                         std::to_string(VELKOR_VERSION_TWEAK);
  EXPECT_EQ(VersaoArquivo(VELKOR_EXECUTABLE), expected);
  EXPECT_EQ(VersaoEmExecucaoComPontos(), expected);
  std::string digits;
  for (char c : expected)
    if (c != '.') digits += c;
  EXPECT_EQ(VersaoEmExecucao(), digits);
}

TEST(FileVersion, VersionsCompareByPartsWhenDottedAndByDigitsOtherwise) {
  struct Case {
    const char* a;
    const char* b;
    int ordem;  // of a against b
  } cases[] = {
      {"1.2.10.7", "1.3.0.0", -1},  // 12107 > 1300 read as digits
      {"1.3.0.0", "1.2.10.7", 1},
      {"1.4.10.0", "1.4.9.99", 1},
      {"2.0.0.1", "2.0.0.1", 0},
      {"1.2", "1.2.0.0", 0},  // a missing part is 0
      {"1.2.0.0", "1.2", 0},
      {"1.2", "1.2.0.1", -1},
      {"01.002.0.0", "1.2.0.0", 0},
      {"1.2.0.0", "1.10.0.0", -1},
      {"65535.65535.65535.65535", "65535.65535.65535.65534", 1},
      {"1.2.x.3", "1.2.0.3", 0},  // a part without digits is 0
      // Plain digits against plain digits: the numbers they form, of any length.
      {"14218", "14217", 1},
      {"1300", "12107", -1},
      {"0001", "1", 0},
      {"65535655356553565535", "65535655356553565534", 1},
      {"", "0", 0},
      {"", "1", -1},
      {"versão", "", 0},
      // Mixed: the dotted one is read as its digits too.
      {"1.2.10.7", "12107", 0},
      {"1.3.0.0", "12107", -1},
      {"14218", "1.4.2.17", 1},
      {"", "0.0.0.1", -1},
  };
  for (const Case& c : cases) {
    int ordem = ComparaVersoes(c.a, c.b);
    // Only the sign of ComparaVersoes is checked, so any magnitude it returns is accepted.
    EXPECT_EQ((ordem > 0) - (ordem < 0), c.ordem) << c.a << " vs " << c.b;
  }
}

}  // namespace
}  // namespace velkor
