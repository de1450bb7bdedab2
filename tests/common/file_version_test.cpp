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
  std::string build = "x86_64-w64-mingw32-windres --preprocessor=cpp --preprocessor-arg=-P " +
                      rc + " -O coff -o " + obj + " && x86_64-w64-mingw32-ld --entry=0 " + obj +
                      " -o " + exe + " 2>&1";
  EXPECT_EQ(testing::RunShell(build), 0) << build;
  return exe;
}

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
  std::string noResource = BuildPe(dir, "STRINGTABLE\nBEGIN\n 1 \"sem versao\"\nEND\n");
  testing::WriteFileBytes(dir / "texto.txt", "MZ not really an executable");
  testing::WriteFileBytes(dir / "vazio.exe", "");
  for (const std::string& path :
       {noResource, dir / "texto.txt", dir / "vazio.exe", dir / "ausente.exe"}) {
    EXPECT_EQ(VersaoArquivo(path), "") << path;
    EXPECT_EQ(VersaoExe(path, true), "") << path;
  }
}

TEST(FileVersion, TheExecutableCarriesItsOwnVersion) {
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

}  // namespace
}  // namespace velkor
