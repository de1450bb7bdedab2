#include "zip/archiver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/todays_log.h"

namespace velkor {
namespace {
namespace fs = std::filesystem;

using testing::RunShell;
using testing::TempInstallation;
using testing::WriteFileBytes;

const std::string kZip = "/usr/bin/zip";

std::string Aleatorio(std::size_t size) {
  std::mt19937 random(11);
  std::string bytes(size, '\0');
  for (auto& b : bytes) b = static_cast<char>(random());
  return bytes;
}

std::vector<std::string> Nomes(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The entry names 7-Zip lists, one per line.
std::string Entradas(const std::string& archive) {
  const std::string lista = archive + ".lista";
  RunShell("7zz l -slt '" + archive + "' | sed -n 's/^Path = //p' | tail -n +2 | sort > '" + lista +
           "'");
  return testing::ReadFileBytes(lista);
}

class ArquivadorTest : public ::testing::Test {
 protected:
  std::string Pasta() const { return inst_.Root() + "trabalho/"; }
  TempInstallation inst_;
};

// 3 MB of noise in 1024 KiB volumes: two numbered volumes and the final one, sound for
// 7-Zip, bare names; with removal the packed files are gone.
TEST_F(ArquivadorTest, SplitsIntoVolumes) {
  for (bool remove : {false, true}) {
    SCOPED_TRACE(remove);
    fs::remove_all(Pasta());
    WriteFileBytes(Pasta() + "DADOS.FBK", Aleatorio(3000000));
    WriteFileBytes(Pasta() + "nome com * e ?.txt", "curto");
    WriteFileBytes(Pasta() + "sub/fora.txt", "fica de fora");
    const std::string base = Pasta() + "Backup";

    ASSERT_TRUE(CompactaEmVolumes(kZip, base, Pasta(), 1024, remove));
    std::vector<std::string> esperado = {"Backup.z01", "Backup.z02", "Backup.zip", "sub"};
    if (!remove)
      esperado = {"Backup.z01", "Backup.z02",         "Backup.zip",
                  "DADOS.FBK",  "nome com * e ?.txt", "sub"};
    EXPECT_EQ(Nomes(Pasta()), esperado);
    EXPECT_EQ(fs::file_size(base + ".z01"), 1024u * 1024u);
    EXPECT_EQ(RunShell("7zz t '" + base + ".zip' >/dev/null"), 0);
    EXPECT_EQ(Entradas(base + ".zip"), "DADOS.FBK\nnome com * e ?.txt\n");
  }
}

// Adding puts the folder's files, from every level, under bare names into the archive,
// keeping what it already held.
TEST_F(ArquivadorTest, AddsToAnExistingArchive) {
  const std::string base = inst_.Root() + "Fechamento";
  WriteFileBytes(Pasta() + "primeiro.xml", "<a/>");
  ASSERT_TRUE(AdicionaAoZip(kZip, base, Pasta()));
  fs::remove(Pasta() + "primeiro.xml");
  WriteFileBytes(Pasta() + "segundo.xml", "<b/>");
  WriteFileBytes(Pasta() + "sub/terceiro.xml", "<c/>");
  ASSERT_TRUE(AdicionaAoZip(kZip, base, Pasta()));
  EXPECT_EQ(RunShell("unzip -tq '" + base + ".zip' >/dev/null"), 0);
  EXPECT_EQ(Entradas(base + ".zip"), "primeiro.xml\nsegundo.xml\nterceiro.xml\n");
}

// zip failing, or not there, gives false and a log line with how it ended.
TEST_F(ArquivadorTest, FailuresAreLogged) {
  WriteFileBytes(Pasta() + "a.txt", "a");
  WriteFileBytes(inst_.Root() + "naozip",
                 "#!/bin/sh\necho 'zip error: disco cheio' >&2\nexit 15\n");
  fs::permissions(inst_.Root() + "naozip", fs::perms::owner_all);
  EXPECT_FALSE(CompactaEmVolumes(inst_.Root() + "naozip", Pasta() + "X", Pasta(), 1024, false));
  EXPECT_NE(testing::LogDoDia().find("(exit code 15): zip error: disco cheio"), std::string::npos);
  EXPECT_FALSE(AdicionaAoZip(inst_.Root() + "nao-existe", Pasta() + "X", Pasta()));
  // Exit status 0 without the final volume is no success either.
  WriteFileBytes(inst_.Root() + "zipmudo", "#!/bin/sh\nexit 0\n");
  fs::permissions(inst_.Root() + "zipmudo", fs::perms::owner_all);
  EXPECT_FALSE(AdicionaAoZip(inst_.Root() + "zipmudo", Pasta() + "X", Pasta()));
  EXPECT_NE(testing::LogDoDia().find("não gerou o arquivo " + Pasta() + "X.zip"),
            std::string::npos);
  fs::create_directories(inst_.Root() + "vazia");
  EXPECT_FALSE(CompactaEmVolumes(kZip, Pasta() + "Y", inst_.Root() + "vazia", 1024, false));
}

}  // namespace
}  // namespace velkor
