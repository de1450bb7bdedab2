/*
 * Tests the `backup verify` command by running the real executable through HostProcess on ZIP
 * archives built from gbak backups of the test installation's databases. SetUp adds a small table
 * to the DADOS database before any test takes a backup. PastaComBackups writes backups into a
 * folder, and Arquivo zips that folder. LinhaEsperada builds the line the command should print for
 * one backup by querying the live database. Verifica runs the command and reports any entry left
 * in the executable's Temp folder, so each test checks cleanup as well as output.
 */
#include "backup/verifica_backup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "backup/gbak.h"
#include "db/connection.h"
#include "support/credenciais.h"
#include "support/host_process.h"
#include "support/temp_dir.h"
#include "support/test_installation.h"
#include "zip/create.h"

namespace velkor {
namespace {
namespace fs = std::filesystem;

using testing::HostProcess;
using testing::TestInstallation;
using testing::WriteFileBytes;

// Puts the path between single quotes for the command line built in Verifica; nothing inside the
// path is escaped.
std::string Citado(const std::string& path) { return "'" + path + "'"; }

// `backup verify` run by the real executable on archives made from real gbak backups of
// the test installation's databases.
class VerificaBackupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Five rows go into a new user table, so the backup taken later holds data that LinhaEsperada
    // counts.
    inst_.Dados().Execute("CREATE TABLE PROVA_VERIFICA (ID INTEGER)");
    for (int id = 1; id <= 5; ++id)
      inst_.Dados().Execute("INSERT INTO PROVA_VERIFICA VALUES (?)", {Variant(id)});
  }

  // A folder named `nome` holding the gbak backup of each database given.
  std::string PastaComBackups(const std::string& nome, const std::vector<std::string>& bancos) {
    // Root() is joined without a separator, and the trailing "/" lets callers append file names
    // directly.
    const std::string pasta = inst_.Root() + nome + "/";
    fs::create_directories(pasta);
    for (const auto& banco : bancos) {
      const std::string fbk = pasta + banco + ".FBK";
      // Each database is read from BaseDir()/<banco>.FDB and written as <banco>.FBK. EXPECT rather
      // than ASSERT reports gbak's failure text and keeps backing up the remaining databases.
      ResultadoGbak backup =
          ExecutaGbakBackup(LocalizaGbak(""), inst_.BaseDir() + banco + ".FDB", fbk, testing::kCredenciaisDoBanco);
      EXPECT_TRUE(backup.concluido) << backup.falha;
    }
    return pasta;
  }

  std::string Arquivo(const std::string& pasta, const std::string& nome) {
    const std::string archive = inst_.Root() + nome;
    // The path is returned even when zipping fails, so the command then meets a missing archive
    // and the test fails on its output.
    EXPECT_TRUE(CriaZipDaPasta(pasta, archive));
    return archive;
  }

  // The user tables and their rows, as the command should find them after a restore.
  std::string LinhaEsperada(const std::string& fbk, Connection& banco) {
    // User tables are those whose system flag is 0 or null and that are not views, because views
    // have view BLR.
    Dataset tabelas = banco.Select(
        "SELECT TRIM(RDB$RELATION_NAME) FROM RDB$RELATIONS "
        "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 AND RDB$VIEW_BLR IS NULL");
    std::int64_t linhas = 0;
    // Row counts are summed over every user table, and each name is double-quoted. For example, if
    // PROVA_VERIFICA with 5 rows were the only user table, the line would read "DADOS.FBK:
    // restored, opens, 1 tables, 5 rows".
    for (tabelas.First(); !tabelas.Eof(); tabelas.Next())
      linhas += banco.Select("SELECT COUNT(*) FROM \"" + tabelas.Field(0).AsString() + "\"")
                    .Field(0)
                    .AsInteger();
    return fbk + ": restored, opens, " + std::to_string(tabelas.RecordCount()) + " tables, " +
           std::to_string(linhas) + " rows\n";
  }

  // Runs the command; the private folder is gone afterwards whatever the outcome.
  int Verifica(const std::string& archive) {
    int status = host_.Run("backup verify " + Citado(archive));
    std::error_code ec;
    // The error_code overload yields no entries when Temp does not exist, so a missing folder
    // counts as clean. Each leftover entry adds one failure.
    for (const auto& entry : fs::directory_iterator(host_.ExecDir() + "/Temp", ec))
      ADD_FAILURE() << "left behind: " << entry.path();
    return status;
  }

  TestInstallation inst_;
  HostProcess host_;
};

TEST_F(VerificaBackupTest, GoodBackupIsOk) {
  const std::string archive = Arquivo(PastaComBackups("trabalho", {"DADOS"}), "Segunda.zip");
  ASSERT_EQ(Verifica(archive), 0) << host_.Output();
  // The expected line is computed from the live DADOS database, so the restored copy must match
  // its table and row counts.
  EXPECT_EQ(host_.Output(), LinhaEsperada("DADOS.FBK", inst_.Dados()) + "OK\n");
}

// An archive whose first entry is an archive: both databases inside it are verified.
TEST_F(VerificaBackupTest, InnerArchiveIsUnpacked) {
  // The folder must exist before the inner archive is written into it.
  fs::create_directories(inst_.Root() + "externo");
  const std::string interno =
      Arquivo(PastaComBackups("trabalho", {"DADOS", "XML"}), "externo/0-interno.zip");
  WriteFileBytes(inst_.Root() + "externo/leia.txt", "outro arquivo");
  const std::string archive = Arquivo(inst_.Root() + "externo", "Terca.zip");
  ASSERT_EQ(Verifica(archive), 0) << host_.Output();
  // Only the database path and password are set, and the expected line for XML.FBK is then
  // computed from this connection.
  Connection xml;
  xml.Params().Database = inst_.BaseDir() + "XML.FDB";
  xml.Params().Password = testing::kCredenciaisDoBanco.senha;
  EXPECT_EQ(host_.Output(),
            LinhaEsperada("DADOS.FBK", inst_.Dados()) + LinhaEsperada("XML.FBK", xml) + "OK\n");
}

// Whatever is wrong with the archive, the verdict is FAILED with exit status 1.
TEST_F(VerificaBackupTest, DamagedBackupsFail) {
  // 100000 'x' bytes under a backup's name reach gbak, which must reject them.
  WriteFileBytes(inst_.Root() + "fbk-ruim/DADOS.FBK", std::string(100000, 'x'));
  WriteFileBytes(inst_.Root() + "sem-fbk/leia.txt", "nenhum backup aqui");
  // The content starts with the two letters of a ZIP signature but is not a valid archive.
  WriteFileBytes(inst_.Root() + "nao-e-zip.zip", "PK isto não é um ZIP");
  const std::string bom = Arquivo(PastaComBackups("trabalho", {"DADOS"}), "cortado.zip");
  // Halving the file cuts off the end of the ZIP, where its central directory lies.
  fs::resize_file(bom, fs::file_size(bom) / 2);
  struct Caso {
    std::string nome, archive, mensagem;
  } casos[] = {
      {"FBK that is not a backup", Arquivo(inst_.Root() + "fbk-ruim", "ruim.zip"),
       "DADOS.FBK: not restored: gbak: exit code"},
      {"no FBK", Arquivo(inst_.Root() + "sem-fbk", "sem.zip"), "no DADOS.FBK or XML.FBK"},
      {"not a ZIP", inst_.Root() + "nao-e-zip.zip", "nao-e-zip.zip: "},
      {"cut in half", bom, "cortado.zip: "},
      {"missing", inst_.Root() + "nao-existe.zip", "nao-existe.zip: "},
  };
  // For the ZIP-level cases only "<archive name>: " must appear, which leaves the error wording
  // free. Every case must end with the FAILED verdict.
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nome);
    EXPECT_EQ(Verifica(caso.archive), 1);
    const std::string saida = host_.Output();
    EXPECT_NE(saida.find(caso.mensagem), std::string::npos) << saida;
    // The size check keeps substr from throwing on output shorter than "FAILED\n".
    EXPECT_TRUE(saida.size() >= 7 && saida.substr(saida.size() - 7) == "FAILED\n") << saida;
  }
}

}  // namespace
}  // namespace velkor
