// The handler of the backup kind, run by the dispatcher on rows of today with real gbak and
// zip: a backup and its restore end to end, and the commands it does not carry out.

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "common/config_ini.h"
#include "support/temp_dir.h"
#include "task/execucao.h"
#include "task/task_fixture.h"

namespace velkor {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Counts a table's rows through the given connection; the table name is pasted into the SQL.
std::int64_t Linhas(Connection& conexao, const std::string& tabela) {
  return conexao.Select("SELECT COUNT(*) FROM " + tabela).Field(0).AsInteger();
}

// Fixture running backup-kind rows at 12:00, with the INI's PastasBackup naming dir_, the folder
// the rows below write into.
class ExecucaoBackupTest : public testing::TaskTest {
 protected:
  void SetUp() override {
    StartAt(12, 0);
    GravaParametroIni("INSTALACAO", "PastasBackup", dir_.Path());
  }

  // Rows are dated today at 11:00, before the fixture's clock, so the dispatcher can select them.
  std::int32_t Agendamento(TComando comando) {
    return Row(TTipoTarefa::ttaBackup, comando, Today(11, 0));
  }
  // An ASSERT inside a void helper ends only the helper on failure, not the calling test.
  void Inteiro(std::int32_t id, const char* nome, int valor) {
    ASSERT_TRUE(RegistraAgendamentoParametroInteger(tarefa_->ConDADOS(), id, nome, valor));
  }
  void Texto(std::int32_t id, const char* nome, const std::string& valor) {
    ASSERT_TRUE(RegistraAgendamentoParametroString(tarefa_->ConDADOS(), id, nome, valor));
  }

  TempDir dir_;
};

TEST_F(ExecucaoBackupTest, TheKindHasItsHandler) {
  // The handler is compared by address, so the kind must map to ExecutaAgendamentoBackup itself.
  EXPECT_EQ(HandlerDoTipo(TTipoTarefa::ttaBackup), &ExecutaAgendamentoBackup);
}

// A backup through its row, then the restore of its archive through another, into another
// folder: the restored databases hold what the originals held.
TEST_F(ExecucaoBackupTest, ABackupAndItsRestoreThroughTheirRows) {
  const std::int32_t backup = Agendamento(TComando::cmdBackupExecutar);
  Texto(backup, "CAMINHO", dir_ / "Backups/");
  Texto(backup, "ARQUIVO", "Completo");
  Inteiro(backup, "DADOS", 1);
  Inteiro(backup, "XML", 1);
  Inteiro(backup, "NUVEM", 1);
  ASSERT_TRUE(tarefa_->ExecutaTarefa(TTipoTarefa::ttaBackup));
  ASSERT_TRUE(Executada(backup)) << Log();
  EXPECT_EQ(Tentativas(backup), 1);
  // The archive takes its name from ARQUIVO plus .zip, inside CAMINHO.
  const std::string arquivo = dir_ / "Backups/Completo.zip";
  ASSERT_TRUE(fs::exists(arquivo));

  const std::int32_t restauracao = Agendamento(TComando::cmdBackupRestaurarZip);
  // The restore goes to a new folder inside BaseDir, so the originals stay in place to compare
  // against.
  const std::string destino = install_.BaseDir() + "Restaurado/";
  Texto(restauracao, "ARQUIVOZIP", arquivo);
  Texto(restauracao, "LOCALFDB", destino);
  Inteiro(restauracao, "DADOS", 1);
  Inteiro(restauracao, "XML", 1);
  ASSERT_TRUE(tarefa_->ExecutaTarefa(TTipoTarefa::ttaBackup));
  ASSERT_TRUE(Executada(restauracao)) << Log();

  // Connections opened on explicit files: the restored DADOS and XML, and the original XML.
  Connection restaurado, xml, xmlOriginal;
  restaurado.Params().Database = destino + "DADOS.FDB";
  xml.Params().Database = destino + "XML.FDB";
  xmlOriginal.Params().Database = install_.BaseDir() + "XML.FDB";
  // Each of these DADOS tables must hold as many rows restored as in the installation's database.
  for (const char* tabela :
       {"PESSOAS", "PESSOA_EMAILS", "CONFIG_BACKUP", "CONFIG_MAIL", "EMITENTES"})
    EXPECT_EQ(Linhas(restaurado, tabela), Linhas(install_.Dados(), tabela)) << tabela;
  // User tables only: RDB$SYSTEM_FLAG = 0 leaves out system tables, a null RDB$VIEW_BLR leaves out
  // views.
  Dataset tabelasXml = xmlOriginal.Select(
      "SELECT TRIM(RDB$RELATION_NAME) FROM RDB$RELATIONS WHERE RDB$SYSTEM_FLAG = 0 AND "
      "RDB$VIEW_BLR IS NULL");
  // An empty list would let the loop check nothing, so it is asserted first.
  ASSERT_FALSE(tabelasXml.IsEmpty());
  for (tabelasXml.First(); !tabelasXml.Eof(); tabelasXml.Next())
    EXPECT_EQ(Linhas(xml, tabelasXml.Field(0).AsString()),
              Linhas(xmlOriginal, tabelasXml.Field(0).AsString()));
  // The intermediate .FBK files must not be left beside the restored databases.
  EXPECT_FALSE(fs::exists(destino + "DADOS.FBK"));
  EXPECT_FALSE(fs::exists(destino + "XML.FBK"));
}

// Rows naming places outside the folders of their purpose fail like any failing row: one
// attempt, not executed, the line naming the field, and nothing made there.
// A backup's follow-up rows and its row's executed mark are one commit: a failure between
// the last follow-up and the mark leaves neither (the run that follows would otherwise
// e-mail, upload and copy twice), and the run that follows writes each follow-up once.
TEST_F(ExecucaoBackupTest, TheFollowUpsCommitWithTheRowsMark) {
  const std::int32_t backup = Agendamento(TComando::cmdBackupExecutar);
  Texto(backup, "CAMINHO", dir_ / "Backups/");
  Texto(backup, "ARQUIVO", "Seguimento");
  Inteiro(backup, "DADOS", 1);
  Inteiro(backup, "NUVEM", 1);
  Inteiro(backup, "EMAIL", 1);
  Inteiro(backup, "EXTERNO", 1);
  // EMAIL, and EXTERNO with its path, ask for the e-mail and copy follow-ups besides the cloud
  // one.
  Texto(backup, "EXTERNO_CAMINHO", dir_ / "Externa/");
  // Counts scheduled rows by COMANDO alone, which is how the follow-ups are told apart.
  auto seguimentos = [&](const char* comando) {
    return install_.Dados()
        .Select("SELECT COUNT(*) FROM TAREFA_AGENDAMENTO WHERE COMANDO = ?", {comando})
        .Field(0)
        .AsInteger();
  };
  const char* comandos[] = {"cmdBackupEnviarNuvem", "cmdBackupEnviarEmail", "cmdBackupGerarCopia"};

  RecusaMarcas();
  ASSERT_TRUE(tarefa_->ExecutaTarefa(TTipoTarefa::ttaBackup));
  // The refusal text reaches the log and the archive exists, so the failure fell between the
  // backup and its mark.
  EXPECT_NE(Log().find("marca recusada pelo teste"), std::string::npos);
  EXPECT_TRUE(fs::exists(dir_ / "Backups/Seguimento.zip")) << "the failure came after the backup";
  EXPECT_FALSE(Executada(backup));
  // The attempt is still counted although the commit with the mark failed.
  EXPECT_EQ(Tentativas(backup), 1);
  // None of the three follow-ups survives the failed commit.
  for (const char* comando : comandos) EXPECT_EQ(seguimentos(comando), 0) << comando;

  AceitaMarcas();
  ASSERT_TRUE(tarefa_->ExecutaTarefa(TTipoTarefa::ttaBackup));
  EXPECT_TRUE(Executada(backup)) << Log();
  // Two attempts: the failed run's count stayed although its follow-ups did not.
  EXPECT_EQ(Tentativas(backup), 2);
  for (const char* comando : comandos) EXPECT_EQ(seguimentos(comando), 1) << comando;
}

// A backup whose SYSTEM_BACKUP row cannot be written is not recorded: the row fails like any
// failing row (one attempt, not executed), and no follow-up is scheduled to look for it.
TEST_F(ExecucaoBackupTest, ABackupThatCannotBeRecordedSchedulesNoFollowUps) {
  const std::int32_t backup = Agendamento(TComando::cmdBackupExecutar);
  Texto(backup, "CAMINHO", dir_ / "Backups/");
  Texto(backup, "ARQUIVO", "SemRegistro");
  Inteiro(backup, "DADOS", 1);
  Inteiro(backup, "NUVEM", 1);
  Inteiro(backup, "EMAIL", 1);
  Inteiro(backup, "EXTERNO", 1);
  Texto(backup, "EXTERNO_CAMINHO", dir_ / "Externa/");
  auto linhas = [&](const std::string& sql) {
    return install_.Dados().Select(sql).Field(0).AsInteger();
  };
  // Markers counted before the run, to show the failed backup adds none.
  const std::int64_t marcadores =
      linhas("SELECT COUNT(*) FROM SISTEMA_REGISTRO WHERE REGISTRO LIKE 'BACKUP%'");
  // From here a trigger raises E_RECUSA_TESTE, whose message holds "recusada pelo teste", on any
  // insert into SYSTEM_BACKUP.
  install_.RecusaInclusoes("SYSTEM_BACKUP");

  const ExecucaoDaTarefa execucao = tarefa_->ExecutaTarefa(TTipoTarefa::ttaBackup);
  ASSERT_TRUE(execucao) << "the row was handed to its handler";
  // Falhou, not Impediu: a backup that cannot be recorded counts as a failure of the row.
  EXPECT_TRUE(execucao.daTarefa.Falhou());
  EXPECT_NE(execucao.daTarefa.Motivo().find("recusada pelo teste"), std::string::npos)
      << execucao.daTarefa.Motivo();
  EXPECT_FALSE(Executada(backup));
  EXPECT_EQ(Tentativas(backup), 1);
  EXPECT_EQ(linhas("SELECT COUNT(*) FROM TAREFA_AGENDAMENTO WHERE COMANDO IN "
                   "('cmdBackupEnviarNuvem', 'cmdBackupEnviarEmail', 'cmdBackupGerarCopia')"),
            0)
      << "no follow-up";
  EXPECT_EQ(linhas("SELECT COUNT(*) FROM SYSTEM_BACKUP"), 0);
  EXPECT_EQ(linhas("SELECT COUNT(*) FROM SISTEMA_REGISTRO WHERE REGISTRO LIKE 'BACKUP%'"),
            marcadores)
      << "the marker goes with the row it marks";
  // No "Backup não encontrado" line shows no follow-up ran looking for the unrecorded backup.
  EXPECT_EQ(Log().find("Backup não encontrado"), std::string::npos);
}

TEST_F(ExecucaoBackupTest, RowsNamingPlacesOutsideTheirFoldersFail) {
  // A recorded backup whose PATH is Config.ini in the exec folder, for the e-mail case to refuse.
  install_.Dados().Execute(
      "INSERT INTO SYSTEM_BACKUP (ID_BACKUP, PATH, CHECK_BASE, DATAHORA) VALUES (1, ?, 1, ?)",
      {install_.ExecDir() + "Config.ini", Now()});
  struct Caso {
    TComando comando;
    std::vector<std::pair<const char*, std::string>> textos;
    std::string linha;
  } casos[] = {
      {TComando::cmdBackupExecutar,
       {{"CAMINHO", install_.ExecDir()}, {"ARQUIVO", "Certificados"}},
       "-Caminho recusado (CAMINHO): " + install_.ExecDir() + "Certificados "},
      {TComando::cmdBackupRestaurarZip,
       {{"ARQUIVOZIP", "/etc/passwd"}, {"LOCALFDB", install_.BaseDir() + "Novo/"}},
       "-Caminho recusado (ARQUIVOZIP): /etc/passwd "},
      {TComando::cmdBackupRestaurar,
       {{"ARQUIVOFBK", dir_ / "DADOS.FBK"}, {"ARQUIVOFDB", install_.ExecDir() + "DADOS.FDB"}},
       "-Caminho recusado (ARQUIVOFDB): " + install_.ExecDir() + "DADOS.FDB "},
      {TComando::cmdBackupEnviarEmail, {}, "-Caminho recusado (SYSTEM_BACKUP.PATH): "},
  };
  // An FBK file inside dir_, so in the restore case only ARQUIVOFDB is outside; its bytes are
  // checked unchanged at the end.
  testing::WriteFileBytes(dir_ / "DADOS.FBK", "um backup");
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.linha);
    install_.Dados().Execute("DELETE FROM TAREFA_AGENDAMENTO_EXECUCAO");
    install_.Dados().Execute("DELETE FROM TAREFA_AGENDAMENTO_PARAMETRO");
    install_.Dados().Execute("DELETE FROM TAREFA_AGENDAMENTO");
    const std::int32_t id = Agendamento(c.comando);
    // DADOS and ID_BACKUP are set on every case, whether or not its command reads them.
    Inteiro(id, "DADOS", 1);
    Inteiro(id, "ID_BACKUP", 1);
    for (const auto& [nome, valor] : c.textos) Texto(id, nome, valor);
    // The expected line is searched for only in what this case logged.
    const std::size_t marca = Log().size();
    ASSERT_TRUE(tarefa_->ExecutaTarefa(TTipoTarefa::ttaBackup));
    EXPECT_NE(Log().find(c.linha, marca), std::string::npos) << Log().substr(marca);
    EXPECT_FALSE(Executada(id));
    EXPECT_EQ(Tentativas(id), 1);
  }
  // Nothing was created in the exec folder and the FBK was left as it was.
  EXPECT_FALSE(fs::exists(install_.ExecDir() + "Certificados"));
  EXPECT_FALSE(fs::exists(install_.ExecDir() + "DADOS.FDB"));
  EXPECT_EQ(testing::ReadFileBytes(dir_ / "DADOS.FBK"), "um backup");
}

// A command the handler does not carry out counts an attempt each time, like a failure.
TEST_F(ExecucaoBackupTest, AnUnknownCommandAccumulatesAttempts) {
  const std::int32_t id = Agendamento(TComando::cmdBackupEnviarAviso);
  for (int vez = 1; vez <= 2; ++vez) {
    // Each run still hands the row over while adding one attempt.
    EXPECT_TRUE(tarefa_->ExecutaTarefa(TTipoTarefa::ttaBackup));
    EXPECT_EQ(Tentativas(id), vez);
    EXPECT_FALSE(Executada(id));
  }
  EXPECT_NE(Log().find("-Comando não configurado. Tarefa não executada;"), std::string::npos);
}

TEST_F(ExecucaoBackupTest, CloudRows) {
  struct Caso {
    int idBackup;
    std::string arquivo;
    bool executado;
  } casos[] = {{0, "", true}, {0, "/backups/Dia.zip", false}};
  for (const Caso& c : casos) {
    // Tables are cleared per case so the previous case's row is not selected again.
    install_.Dados().Execute("DELETE FROM TAREFA_AGENDAMENTO_EXECUCAO");
    install_.Dados().Execute("DELETE FROM TAREFA_AGENDAMENTO_PARAMETRO");
    install_.Dados().Execute("DELETE FROM TAREFA_AGENDAMENTO");
    const std::int32_t id = Agendamento(TComando::cmdBackupEnviarNuvem);
    Inteiro(id, "ID_BACKUP", c.idBackup);
    if (!c.arquivo.empty()) Texto(id, "ARQUIVO", c.arquivo);
    EXPECT_TRUE(tarefa_->ExecutaTarefa(TTipoTarefa::ttaBackup));
    EXPECT_EQ(Executada(id), c.executado) << c.arquivo;
    EXPECT_EQ(Tentativas(id), 1) << c.arquivo;
  }
}

}  // namespace
}  // namespace velkor
