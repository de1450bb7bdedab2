// The daily log cleanup: this executable's logs of today and the seven days before stay,
// every other "*.log" goes, and nothing outside the log folder is ever touched.

#include "arquivo/data_arquivo.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>

#include "common/clock.h"
#include "session/session.h"
#include "support/temp_dir.h"
#include "support/test_clock.h"

namespace velkor {
namespace {

namespace fs = std::filesystem;

class LimpezaLogTest : public ::testing::Test {
 protected:
  std::string Log() const { return install_.ExecDir() + "Log/"; }

  // What the folder holds afterwards, but the log of the day the cleanup itself wrote.
  std::set<std::string> Restantes() const {
    std::set<std::string> nomes;
    for (const auto& entrada : fs::directory_iterator(Log()))
      nomes.insert(entrada.path().filename().string());
    nomes.erase("VelkorServiceRDW20261213.log");
    return nomes;
  }

  bool Limpa() { return TDataArquivo(session_).ComandoExecutaLimpezaLog(); }

  testing::TempInstallation install_;
  TDataSession session_;  // the cleanup needs no database
};

TEST_F(LimpezaLogTest, KeepsTodayAndTheSevenDaysBeforeOfThisExecutableOnly) {
  // 13/12/2026 at 00:30: the day eight days back starts 7 days and 30 minutes earlier.
  testing::RelogioDeTeste relogio(FromLocal(2026, 12, 13, 0, 30));
  fs::create_directories(Log());
  struct Case {
    const char* nome;
    bool fica;
  } cases[] = {
      {"VelkorServiceRDW20261213.log", true},  // today (checked below)
      {"VelkorServiceRDW20261212.log", true},
      {"VelkorServiceRDW20261206.log", true},   // seven days before
      {"VelkorServiceRDW20261205.log", false},  // eight days before
      {"VelkorServiceRDW20261204.log", false},
      {"VelkorServiceRDW20251213.log", false},  // a year before
      {"VelkorServiceRDW20261214.log", false},  // tomorrow is no day kept
      {"Zemor20261213.log", false},             // another program's log of today
      {"LogDFe_20261213_0_.log", false},        // NF-e download diagnostics
      {"LogDFe_20261213_1_ID110111.log", false},
      {"VelkorServiceRDW20261213.LOG", false},  // "*.log" in any case, kept only as written
      {"velkorservicerdw20261213.log", false},
      {".log", false},
      {"x.lo", true},
      {"VelkorServiceRDW20261101.log.txt", true},  // not "*.log"
      {"VelkorServiceRDW20261101.txt", true},
      {"leia-me", true},
  };
  for (const Case& c : cases) testing::WriteFileBytes(Log() + c.nome, "linha\r\n");

  ASSERT_TRUE(Limpa());
  std::set<std::string> esperados;
  for (const Case& c : cases)
    if (c.fica) esperados.insert(c.nome);
  esperados.erase("VelkorServiceRDW20261213.log");
  EXPECT_EQ(Restantes(), esperados);
  EXPECT_EQ(testing::ReadFileBytes(Log() + "VelkorServiceRDW20261213.log").substr(0, 7),
            "linha\r\n");
}

TEST_F(LimpezaLogTest, NeverFollowsALinkNorDeletesAnythingButRegularFiles) {
  testing::RelogioDeTeste relogio(FromLocal(2026, 12, 13, 12, 0));
  testing::TempDir fora;
  testing::WriteFileBytes(fora / "alvo.log", "fora da pasta de log");
  fs::create_directories(fora / "pasta.log");
  testing::WriteFileBytes(fora / "pasta.log/Antigo20200101.log", "dentro de outra pasta");
  fs::create_directories(Log() + "sub.log");
  testing::WriteFileBytes(Log() + "sub.log/VelkorServiceRDW20200101.log", "numa subpasta");
  fs::create_symlink(fora / "alvo.log", Log() + "link.log");
  fs::create_symlink(fora / "pasta.log", Log() + "pastalink.log");
  ASSERT_EQ(::mkfifo((Log() + "fila.log").c_str(), 0600), 0);

  ASSERT_TRUE(Limpa());
  EXPECT_EQ(Restantes(),
            (std::set<std::string>{"sub.log", "link.log", "pastalink.log", "fila.log"}));
  EXPECT_TRUE(fs::exists(Log() + "sub.log/VelkorServiceRDW20200101.log"));
  EXPECT_TRUE(fs::exists(fora / "alvo.log"));
  EXPECT_TRUE(fs::exists(fora / "pasta.log/Antigo20200101.log"));
}

TEST_F(LimpezaLogTest, ALogFolderThatIsALinkIsLeftAlone) {
  testing::RelogioDeTeste relogio(FromLocal(2026, 12, 13, 12, 0));
  testing::TempDir outra;
  testing::WriteFileBytes(outra / "Antigo20200101.log", "fora");
  fs::create_directories(install_.ExecDir());
  fs::remove_all(Log());
  fs::create_directory_symlink(outra.Path(), install_.ExecDir() + "Log");
  EXPECT_TRUE(Limpa());
  EXPECT_TRUE(fs::exists(outra / "Antigo20200101.log"));
}

}  // namespace
}  // namespace velkor
