#include "backup/gbak.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "db/connection.h"
#include "support/credenciais.h"
#include "support/temp_dir.h"
#include "support/test_installation.h"
#include "support/todays_log.h"

namespace velkor {
namespace {
namespace fs = std::filesystem;

using testing::ReadFileBytes;
using testing::TestInstallation;
using testing::WriteFileBytes;

// A small program standing in for gbak.
std::string Script(const std::string& path, const std::string& body) {
  WriteFileBytes(path, "#!/bin/sh\n" + body);
  fs::permissions(path, fs::perms::owner_all);
  return path;
}

class GbakTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gbak_ = LocalizaGbak("");
    ASSERT_FALSE(gbak_.empty()) << "gbak is not installed";
    Connection& dados = inst_.Dados();
    dados.Execute("CREATE TABLE PROVA_GBAK (ID INTEGER, NOME VARCHAR(40))");
    for (int id = 1; id <= 3; ++id)
      dados.Execute("INSERT INTO PROVA_GBAK VALUES (?, ?)", {Variant(id), Variant("linha")});
  }

  // Restores the backup into `banco` and counts the table's rows there.
  std::int64_t LinhasRestauradas(const std::string& fbk, const std::string& banco) {
    ResultadoGbak restore = ExecutaGbakRestore(gbak_, fbk, banco, testing::kCredenciaisDoBanco);
    EXPECT_TRUE(restore.concluido) << restore.falha;
    EXPECT_GT(restore.bytes, 1);
    Connection restaurado;
    restaurado.Params().Database = banco;
    restaurado.Params().Password = testing::kCredenciaisDoBanco.senha;
    return restaurado.Select("SELECT COUNT(*) FROM PROVA_GBAK").Field(0).AsInteger();
  }

  TestInstallation inst_;
  std::string gbak_;
};

// Backup and restore round trip, also under names with blanks and quotes, while this
// process holds the database open through its own connection.
TEST_F(GbakTest, BackupThenRestoreKeepsTheRows) {
  for (const std::string pasta : {"simples", "pasta com \"aspas\" e brancos"}) {
    SCOPED_TRACE(pasta);
    fs::create_directories(inst_.Root() + pasta);
    const std::string fbk = inst_.Root() + pasta + "/DADOS.FBK";
    const std::string restaurado = inst_.Root() + pasta + "/RESTAURADO.FDB";
    ASSERT_EQ(inst_.Dados().Select("SELECT COUNT(*) FROM PROVA_GBAK").Field(0).AsInteger(), 3);
    ASSERT_TRUE(inst_.Dados().Connected()) << "the backup runs while this process holds it";

    ResultadoGbak backup = ExecutaGbakBackup(gbak_, inst_.DadosPath(), fbk, testing::kCredenciaisDoBanco);
    ASSERT_TRUE(backup.concluido) << backup.falha;
    EXPECT_EQ(backup.bytes, static_cast<std::int64_t>(fs::file_size(fbk)));
    EXPECT_GE(backup.segundos, 0);
    EXPECT_EQ(LinhasRestauradas(fbk, restaurado), 3);
    EXPECT_NE(testing::LogDoDia().find("-gbak backup de " + inst_.DadosPath() + ": " +
                                       std::to_string(backup.bytes) + " bytes em "),
              std::string::npos);
  }
}

// A restore never replaces a database file.
TEST_F(GbakTest, RestoreRefusesAnExistingDatabase) {
  const std::string fbk = inst_.Root() + "DADOS.FBK";
  ASSERT_TRUE(ExecutaGbakBackup(gbak_, inst_.DadosPath(), fbk, testing::kCredenciaisDoBanco).concluido);
  const std::string existente = inst_.Root() + "EXISTENTE.FDB";
  WriteFileBytes(existente, "conteudo anterior");
  ResultadoGbak restore = ExecutaGbakRestore(gbak_, fbk, existente, testing::kCredenciaisDoBanco);
  EXPECT_FALSE(restore.concluido);
  EXPECT_EQ(ReadFileBytes(existente), "conteudo anterior");
}

// Each way gbak can fail: not there, not a database, killed. None counts as done, the
// reason is kept and no output file is left behind.
TEST_F(GbakTest, FailuresAreNotConcluded) {
  const std::string naoBanco = inst_.Root() + "texto.fdb";
  WriteFileBytes(naoBanco, "isto não é um banco de dados");
  const std::string morre = Script(inst_.Root() + "gbak-morre", "kill -9 $$\n");
  const std::string mudo = Script(inst_.Root() + "gbak-mudo", "exit 0\n");
  struct Caso {
    std::string nome, gbak, banco, falha;
  } casos[] = {
      {"missing gbak", inst_.Root() + "nao-existe/gbak", inst_.DadosPath(), "nao-existe/gbak"},
      {"empty path", "", inst_.DadosPath(), "not an absolute program path"},
      {"not a database", gbak_, naoBanco, "gbak: ERROR"},
      {"killed", morre, inst_.DadosPath(), "signal 9"},
      {"no file left", mudo, inst_.DadosPath(), "exit code 0, sem gerar"},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nome);
    const std::string fbk = inst_.Root() + "falha.fbk";
    ResultadoGbak resultado = ExecutaGbakBackup(caso.gbak, caso.banco, fbk, testing::kCredenciaisDoBanco);
    EXPECT_FALSE(resultado.concluido);
    EXPECT_NE(resultado.falha.find(caso.falha), std::string::npos) << resultado.falha;
    EXPECT_EQ(resultado.bytes, -1);
    EXPECT_FALSE(fs::exists(fbk));
    EXPECT_NE(testing::LogDoDia().find("-gbak backup de " + caso.banco + " falhou"),
              std::string::npos);
  }
}

// The password reaches gbak in its environment, never among its arguments, and gbak gets
// the engine root that lets it open a database this process holds.
TEST_F(GbakTest, PasswordTravelsInTheEnvironment) {
  const std::string saida = inst_.Root() + "chamada.txt";
  const std::string falso =
      Script(inst_.Root() + "gbak-falso", "printf 'arg=%s\\n' \"$@\" > '" + saida + "'\nenv >> '" +
                                              saida + "'\necho x > \"$4\"\n");
  const std::string fbk = inst_.Root() + "falso.fbk";
  ResultadoGbak resultado =
      ExecutaGbakBackup(falso, inst_.DadosPath(), fbk, {"OPERADOR", "segredo-123"});
  ASSERT_TRUE(resultado.concluido) << resultado.falha;
  EXPECT_EQ(resultado.bytes, 2);
  std::string chamada = ReadFileBytes(saida);
  EXPECT_NE(chamada.find("arg=-b\narg=-g\narg=" + inst_.DadosPath() + "\narg=" + fbk + "\n"),
            std::string::npos)
      << chamada;
  EXPECT_NE(chamada.find("ISC_USER=OPERADOR\n"), std::string::npos);
  EXPECT_NE(chamada.find("ISC_PASSWORD=segredo-123\n"), std::string::npos);
  EXPECT_NE(chamada.find("\nFIREBIRD="), std::string::npos);
  EXPECT_EQ(chamada.find("arg=segredo-123"), std::string::npos);

  // A name that looks like a switch still reaches gbak as a file name.
  ASSERT_TRUE(ExecutaGbakBackup(falso, "-banco.fdb", fbk, testing::kCredenciaisDoBanco).concluido);
  EXPECT_NE(ReadFileBytes(saida).find("arg=-g\narg=./-banco.fdb\n"), std::string::npos);
}

// The configured path wins when it is an executable file; otherwise the known places.
TEST(LocalizaGbakTest, ConfiguredPathThenKnownPlaces) {
  testing::TempDir dir;
  const std::string executavel = Script(dir / "meu-gbak", "exit 0\n");
  WriteFileBytes(dir / "sem-permissao", "x");
  fs::create_directories(dir / "pasta");
  const std::string padrao = LocalizaGbak("");
  ASSERT_FALSE(padrao.empty());
  EXPECT_TRUE(padrao == "/usr/bin/gbak" || padrao == "/opt/firebird/bin/gbak");
  EXPECT_EQ(LocalizaGbak(executavel), executavel);
  EXPECT_EQ(LocalizaGbak(dir / "sem-permissao"), padrao);
  EXPECT_EQ(LocalizaGbak(dir / "pasta"), padrao);
  EXPECT_EQ(LocalizaGbak(dir / "nao-existe"), padrao);
}

}  // namespace
}  // namespace velkor
