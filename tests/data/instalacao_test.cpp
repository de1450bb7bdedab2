/*
 * Runs the built executable's init subcommand in a temporary directory and checks the Firebird
 * databases it creates. These go in a Base directory beside the given exec directory. The first
 * run prints a created line for each database; a later run prints kept and leaves the files and
 * their rows alone. Only --demo inserts the company row with ID_PESSOA 1.
 */
#include "data/instalacao.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "db/connection.h"
#include "support/temp_dir.h"

namespace velkor {
namespace {

TEST(Instalacao, InitCreatesTheDatabasesOnceAndLeavesThemAlone) {
  testing::TempDir dir;
  // The exec directory sits at Sulvano/Exec, and init is expected to create the databases in
  // Sulvano/Base, under the same parent.
  std::string exec = dir / "Sulvano/Exec", out = dir / "out.txt";
  std::filesystem::create_directories(exec);
  std::string init = std::string(VELKOR_EXECUTABLE) + " init --exec-dir " + exec + " > " + out;
  ASSERT_EQ(testing::RunShell(init), 0);
  std::string first = testing::ReadFileBytes(out);
  EXPECT_NE(first.find("created  " + dir.Path() + "Sulvano/Base/DADOS.FDB"), std::string::npos) << first;
  EXPECT_NE(first.find("created  " + dir.Path() + "Sulvano/Base/XML.FDB"), std::string::npos) << first;
  // The header that fbstat -h prints shows the force write flag when synchronous writes are on.
  ASSERT_EQ(testing::RunShell("fbstat -h " + (dir / "Sulvano/Base/DADOS.FDB") + " > " + out), 0);
  EXPECT_NE(testing::ReadFileBytes(out).find("force write"), std::string::npos)
      << "synchronous writes are on once the schema is in";

  // A marker row plus the file's write time let the second run prove it did not recreate or
  // rewrite DADOS.FDB.
  Connection dados("ConDADOS");
  dados.Params().Database = dir / "Sulvano/Base/DADOS.FDB";
  dados.Execute("INSERT INTO SISTEMA_REGISTRO (REGISTRO) VALUES ('marca')");
  dados.Disconnect();
  auto stamp = std::filesystem::last_write_time(dir / "Sulvano/Base/DADOS.FDB");

  // Same command again: only kept lines, no created line, the write time unchanged and the marker
  // row still there.
  ASSERT_EQ(testing::RunShell(init), 0);
  std::string second = testing::ReadFileBytes(out);
  EXPECT_NE(second.find("kept     " + dir.Path() + "Sulvano/Base/DADOS.FDB"), std::string::npos) << second;
  EXPECT_EQ(second.find("created"), std::string::npos) << second;
  EXPECT_EQ(std::filesystem::last_write_time(dir / "Sulvano/Base/DADOS.FDB"), stamp);
  // The connection was closed before the second init, so this Select connects again.
  EXPECT_EQ(dados.Select("SELECT COUNT(*) FROM SISTEMA_REGISTRO").Field(0).AsInteger(), 1);
  Dataset company = dados.Select("SELECT COUNT(*) FROM PESSOAS WHERE ID_PESSOA = 1");
  EXPECT_EQ(company.Field(0).AsInteger(), 0) << "no company without --demo";
}

// With --demo, the company row is present right after init.
TEST(Instalacao, DemoBringsTheCompany) {
  testing::TempDir dir;
  std::filesystem::create_directories(dir / "Exec");
  ASSERT_EQ(testing::RunShell(std::string(VELKOR_EXECUTABLE) + " init --demo --exec-dir " +
                              (dir / "Exec") + " > /dev/null"),
            0);
  Connection dados("ConDADOS");
  dados.Params().Database = dir / "Base/DADOS.FDB";
  Dataset company = dados.Select("SELECT XNOME FROM PESSOAS WHERE ID_PESSOA = 1");
  ASSERT_EQ(company.RecordCount(), 1u);
}

}  // namespace
}  // namespace velkor
