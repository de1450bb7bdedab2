/*
 * Exercises TDataSessionParametro against a real test installation. It covers database parameters
 * in CONFIG_PARAMETRO, parameters keyed by module and user, and keys in the local Config.ini. The
 * fixture reads rows back with its own SELECT, so each test sees what was really stored and not
 * the session's cache. The tests cover creation with the default, NULL values, length limits,
 * keeping the key on a rewrite, case-sensitive names and cached reads, and several sessions
 * creating one parameter at once. They also check that the cache stays correct after a refused
 * write, that a repeated session start writes nothing, and that both machine rows are written
 * together.
 */
#include "session/parametro.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <latch>
#include <mutex>
#include <thread>
#include <vector>

#include "common/log.h"
#include "common/text.h"
#include "common/utf8.h"
#include "db/database_error.h"
#include "session/equipamento.h"
#include "session/session.h"
#include "support/test_installation.h"
#include "support/todays_log.h"

namespace velkor {
namespace {

class ParametroTest : public ::testing::Test {
 protected:
  // Every call goes through the installation's single session, so its parameter cache lasts across
  // the calls within one test.
  TDataSessionParametro& params() { return install_.Session().Parametros(); }
  // Returns the dataset positioned on its first row; when no row matches, IsEmpty() reports it.
  Dataset Row(const std::string& name) {
    // A literal: a parameter longer than the column would be refused by the engine itself.
    Dataset row = install_.Dados().Select(
        "SELECT ID_PARAMETRO, VALOR, DESCRICAO FROM CONFIG_PARAMETRO WHERE PARAMETRO = " +
        QuotedStr(name));
    row.First();
    return row;
  }
  testing::TestInstallation install_;
};

TEST_F(ParametroTest, MissingParameterIsCreatedWithTheDefaultAndThenReadAsText) {
  // On a missing name the default itself comes back, so the kind is Integer. The row is created
  // with VALOR "1" and the name as DESCRICAO.
  Variant first = params().Parametro("TarefaBackupVerificar", 1);
  EXPECT_EQ(first.kind(), Variant::Kind::Integer);
  Dataset row = Row("TarefaBackupVerificar");
  ASSERT_FALSE(row.IsEmpty());
  EXPECT_EQ(row.FieldByName("VALOR").AsString(), "1");
  EXPECT_EQ(row.FieldByName("DESCRICAO").AsString(), "TarefaBackupVerificar");
  // The second read comes from the stored row, so the same call now yields Text.
  Variant second = params().Parametro("TarefaBackupVerificar", 1);
  EXPECT_EQ(second.kind(), Variant::Kind::Text);
  EXPECT_TRUE(second == Variant(1)) << "the text 1 still equals 1";
}

TEST_F(ParametroTest, NullValueIsReadAsEmptyAndWrittenBack) {
  // The -1 key is replaced by one the database assigns, as the rewrite test below checks.
  install_.Dados().Execute(
      "INSERT INTO CONFIG_PARAMETRO (ID_PARAMETRO, PARAMETRO, VALOR) VALUES (-1, 'BackupModo', NULL)");
  // NULL reads as an empty string, not as the default 5, and the read stores that empty string, so
  // the column is no longer NULL.
  EXPECT_EQ(params().Parametro("BackupModo", 5).AsString(), "");
  Dataset row = Row("BackupModo");
  EXPECT_FALSE(row.FieldByName("VALOR").IsNull());
  EXPECT_EQ(row.FieldByName("VALOR").AsString(), "");
}

TEST_F(ParametroTest, TooLongNamesAndValuesAreRefused) {
  // 65 and 101 are one past the limits that the last write shows are accepted: 64 characters for a
  // name and 100 for a value.
  std::string name65(65, 'N'), value101(101, 'v');
  EXPECT_FALSE(params().GravaParametro(name65, "1"));
  EXPECT_FALSE(params().GravaParametro("Valor", value101));
  EXPECT_TRUE(params().GravaParametro(std::string(64, 'N'), std::string(100, 'v')));
  // Refused writes leave no row but log one line for each limit.
  EXPECT_TRUE(Row(name65).IsEmpty());
  EXPECT_TRUE(Row("Valor").IsEmpty());
  std::string log = testing::LogDoDia();
  EXPECT_NE(log.find("-Tamanho do nome do parâmetro maior que o permitido"), std::string::npos);
  EXPECT_NE(log.find("-Tamanho do valor do parâmetro maior que o permitido"), std::string::npos);
}

TEST_F(ParametroTest, RewritingKeepsTheKeyAndOverwritesTheDescription) {
  install_.Dados().Execute(
      "INSERT INTO CONFIG_PARAMETRO (ID_PARAMETRO, PARAMETRO, VALOR, DESCRICAO) "
      "VALUES (-1, 'BackupGbak', '0', 'antiga')");
  auto id = Row("BackupGbak").FieldByName("ID_PARAMETRO").AsInteger();
  EXPECT_GT(id, 0) << "the database assigns the key";
  // The value holds a quote, a semicolon, the LIKE wildcards % and _, and non-ASCII letters, and
  // it must read back unchanged.
  EXPECT_TRUE(params().GravaParametro("BackupGbak", "O'Neil; 100% _x_ ação"));
  Dataset row = Row("BackupGbak");
  // The update keeps the existing key and replaces the description "antiga" with the parameter's
  // name.
  EXPECT_EQ(row.FieldByName("ID_PARAMETRO").AsInteger(), id);
  EXPECT_EQ(row.FieldByName("DESCRICAO").AsString(), "BackupGbak");
  EXPECT_EQ(params().Parametro("BackupGbak", "").AsString(), "O'Neil; 100% _x_ ação");
}

TEST_F(ParametroTest, NamesAreCaseSensitiveAndCachedLookupsSendNothing) {
  ASSERT_TRUE(params().GravaParametro("BackupModo", "2"));
  // "backupmodo" does not match "BackupModo": the default comes back and a separate row is created
  // for it.
  EXPECT_EQ(params().Parametro("backupmodo", "x").AsString(), "x");
  EXPECT_EQ(Row("backupmodo").FieldByName("VALOR").AsString(), "x") << "a row of its own";
  // The write above filled the cache, so reading the same name again must send no statement to the
  // connection.
  auto before = install_.Session().ConDADOS().StatementsSent();
  EXPECT_EQ(params().Parametro("BackupModo", "0").AsString(), "2");
  EXPECT_EQ(install_.Session().ConDADOS().StatementsSent(), before);
}

TEST_F(ParametroTest, ModuleParametersFollowUserAndModule) {
  EXPECT_TRUE(params().ModuloGravaParametro("Coluna1", "10", "Vendas", 1));
  EXPECT_TRUE(params().ModuloGravaParametro("Coluna2", "20", "Vendas", 1));
  EXPECT_TRUE(params().ModuloGravaParametro("Outro", "30", "Vendas", 1));
  EXPECT_EQ(params().ModuloParametro("Coluna1", "x", "Vendas", 1).AsString(), "10");
  // The same name under user 2 is a different parameter, so the default comes back.
  EXPECT_EQ(params().ModuloParametro("Coluna1", "x", "Vendas", 2).AsString(), "x");
  // Removal takes a pattern: "Coluna%" deletes Coluna1 and Coluna2 and leaves Outro.
  EXPECT_TRUE(params().ModuloRemoveParametro("Coluna%", "Vendas", 1));
  EXPECT_FALSE(params().ModuloExisteParametro("Coluna1", "Vendas", 1));
  EXPECT_TRUE(params().ModuloExisteParametro("Outro", "Vendas", 1));
  // A 129-character module parameter name is refused.
  EXPECT_FALSE(params().ModuloGravaParametro(std::string(129, 'p'), "1", "Vendas", 1));
}

TEST_F(ParametroTest, IniKeysGoThroughTheLocalFile) {
  // With the last argument false, reading a missing key returns the default and does not create
  // Config.ini.
  EXPECT_EQ(params().ParametroIni("ttaBackup", "TempoVerificacao", "3600", false), "3600");
  EXPECT_FALSE(std::filesystem::exists(install_.ExecDir() + "Config.ini"));
  install_.WriteConfigIni("[LOG]\nLogAtivo=1\n");
  // An existing file is also left byte for byte as it was.
  EXPECT_EQ(params().ParametroIni("ttaBackup", "TempoVerificacao", "3600", false), "3600");
  EXPECT_EQ(testing::ReadFileBytes(install_.ExecDir() + "Config.ini"), "[LOG]\nLogAtivo=1\n");
  // A written key is read back, and after it is deleted the default returns.
  params().GravaParametroIni("ttaBackup", "TempoExecucao", "30");
  EXPECT_EQ(params().ParametroIni("ttaBackup", "TempoExecucao", "600", false), "30");
  params().ExcluiParametroIni("ttaBackup", "TempoExecucao");
  EXPECT_EQ(params().ParametroIni("ttaBackup", "TempoExecucao", "600", false), "600");
}

// VALOR 'sim' is not a number, so the switch that holds it reads as off.
TEST_F(ParametroTest, DadosParametrosSetsTheSessionAndPhoneDefaults) {
  install_.Dados().Execute(
      "INSERT INTO CONFIG_PARAMETRO (ID_PARAMETRO, PARAMETRO, VALOR) "
      "VALUES (-1, 'FoneNumeroTratadoDDDPadrao', '11')");
  install_.Dados().Execute(
      "INSERT INTO CONFIG_PARAMETRO (ID_PARAMETRO, PARAMETRO, VALOR) VALUES (-1, 'ChecaPermissao', 'sim')");
  EXPECT_TRUE(params().DadosParametros());
  // Values expected after the load: the country code falls back to 55, the area code comes from
  // the stored row, and NFCeTimerOn is created with "0".
  EXPECT_EQ(params().FoneCodPaisPadrao, "55");
  EXPECT_EQ(params().FoneCodDDDPadrao, "11");
  EXPECT_FALSE(install_.Session().ChecaPermissao) << "a switch holding text is off";
  EXPECT_EQ(Row("NFCeTimerOn").FieldByName("VALOR").AsString(), "0");
}

}  // namespace
}  // namespace velkor

namespace velkor {
namespace {

// Several services, another machine's host or a desktop program may create the same
// missing parameter at the same moment.
TEST_F(ParametroTest, SeveralWritersCreatingOneMissingParameterAllReadItBack) {
  // Each writer has its own session and connection, connected before the threads start, so the
  // race covers only the parameter work.
  constexpr int kWriters = 6;
  std::vector<std::unique_ptr<TDataSession>> sessions;
  for (int i = 0; i < kWriters; ++i) {
    sessions.push_back(std::make_unique<TDataSession>("Corrida" + std::to_string(i)));
    sessions.back()->ConDADOS().Select("SELECT 1 FROM RDB$DATABASE");  // connected beforehand
  }
  // Four rounds with new names repeat the race, because one round may not overlap the writers.
  for (int round = 0; round < 4; ++round) {
    const std::string lido = "CorridaLida" + std::to_string(round);
    const std::string gravado = "CorridaGravada" + std::to_string(round);
    // The latch releases all six threads at once so their first statements meet.
    std::latch start(kWriters);
    std::vector<std::string> read(kWriters), errors;
    std::mutex errorsMutex;
    std::vector<std::thread> writers;
    for (int i = 0; i < kWriters; ++i)
      writers.emplace_back([&, i] {
        TDataSessionParametro& p = sessions[i]->Parametros();
        start.arrive_and_wait();
        try {
          // Each thread reads a missing parameter, which every thread tries to create, then writes
          // another one and reads it back. Any exception or false result is collected.
          read[i] = p.Parametro(lido, "padrao").AsString();
          if (!p.GravaParametro(gravado, "valor" + std::to_string(i))) throw std::runtime_error("false");
          read[i] += "|" + p.Parametro(gravado, "nenhum").AsString();
        } catch (const std::exception& e) {
          std::lock_guard<std::mutex> lock(errorsMutex);
          errors.push_back(e.what());
        }
      });
    for (auto& w : writers) w.join();
    EXPECT_TRUE(errors.empty()) << errors.front();
    for (int i = 0; i < kWriters; ++i) {
      // Every reader must see the default for the name it read. The value read back may be any
      // writer's, so only its "valor" prefix is checked.
      EXPECT_EQ(read[i].substr(0, read[i].find('|')), "padrao") << "writer " << i;
      EXPECT_NE(read[i].find("|valor"), std::string::npos) << "writer " << i << ": " << read[i];
    }
    // Despite the concurrent creation, each name must end with exactly one row.
    for (const std::string& name : {lido, gravado})
      EXPECT_EQ(install_.Dados()
                    .Select("SELECT COUNT(*) FROM CONFIG_PARAMETRO WHERE PARAMETRO = ?", {name})
                    .Field(0)
                    .AsInteger(),
                1)
          << name;
  }
}

// A write the database refuses leaves no cache that points at rows it does not hold.
TEST_F(ParametroTest, ARefusedWriteLeavesTheCacheTrue) {
  // These rows are inserted directly, not through the session's cache.
  install_.Dados().Execute(
      "INSERT INTO CONFIG_PARAMETRO (PARAMETRO, VALOR) VALUES ('Alfa', 'a')");
  install_.Dados().Execute(
      "INSERT INTO CONFIG_PARAMETRO (PARAMETRO, VALOR) VALUES ('Beta', 'b')");
  install_.Dados().Execute("CREATE EXCEPTION E_RECUSADO 'parâmetro recusado'");
  // The trigger refuses any insert or update of the row named Recusado, so both the write and the
  // creation on read fail inside the database.
  install_.Dados().Execute(
      "CREATE TRIGGER T_RECUSA FOR CONFIG_PARAMETRO BEFORE INSERT OR UPDATE AS "
      "BEGIN IF (NEW.PARAMETRO = 'Recusado') THEN EXCEPTION E_RECUSADO; END");
  // Alfa is read first so that it is cached before the refusal.
  EXPECT_EQ(params().Parametro("Alfa", "x").AsString(), "a");
  // Both refusals come out as DatabaseError, not as a false result.
  EXPECT_THROW(static_cast<void>(params().GravaParametro("Recusado", "1")), DatabaseError);
  EXPECT_THROW(params().Parametro("Recusado", "1"), DatabaseError) << "creating it is refused too";
  // After the failures, an uncached name (Beta) and a cached one (Alfa) still read their stored
  // values.
  EXPECT_EQ(params().Parametro("Beta", "x").AsString(), "b");
  EXPECT_EQ(params().Parametro("Alfa", "x").AsString(), "a");
}

// The rows every tick of every service would rewrite are written only when they differ.
TEST_F(ParametroTest, ASecondSessionStartWritesNothing) {
  // A sequence counts every insert, update or delete on the three tables through AFTER triggers.
  Connection& dados = install_.Dados();
  dados.Execute("CREATE SEQUENCE G_ESCRITAS");
  for (const char* table : {"CONFIG_PARAMETRO", "CONFIG_EQUIPAMENTO", "CONFIG_EQUIPAMENTO_PC"})
    dados.Execute(std::string("CREATE TRIGGER T_CONTA_") + table + " FOR " + table +
                  " AFTER INSERT OR UPDATE OR DELETE AS DECLARE n BIGINT; BEGIN "
                  "n = GEN_ID(G_ESCRITAS, 1); END");
  ASSERT_TRUE(install_.Session().SessionStart());
  install_.Session().SessionStop();
  EXPECT_GT(dados.Select("SELECT GEN_ID(G_ESCRITAS, 0) FROM RDB$DATABASE").Field(0).AsInteger(), 0)
      << "the first start registers the machine and creates parameters";
  // With the counter reset, a start by a second service and a restart of the first must write
  // nothing. Both must find the same equipment key.
  dados.Execute("ALTER SEQUENCE G_ESCRITAS RESTART WITH 0");
  TDataSession outra("OutroServico");
  ASSERT_TRUE(outra.SessionStart());
  ASSERT_TRUE(install_.Session().SessionStart());
  EXPECT_EQ(dados.Select("SELECT GEN_ID(G_ESCRITAS, 0) FROM RDB$DATABASE").Field(0).AsInteger(), 0);
  EXPECT_EQ(outra.Equipamento().EquiptoPC().IdEquipamento,
            install_.Session().Equipamento().EquiptoPC().IdEquipamento);
  outra.SessionStop();
}

}  // namespace
}  // namespace velkor

namespace velkor {
namespace {

TEST_F(ParametroTest, TheMachinesTwoRowsAreWrittenTogether) {
  // With inserts into CONFIG_EQUIPAMENTO_PC refused, the start must fail, and no equipment row may
  // stay behind.
  install_.RecusaInclusoes("CONFIG_EQUIPAMENTO_PC");
  EXPECT_FALSE(install_.Session().SessionStart());
  EXPECT_EQ(install_.Dados().Select("SELECT COUNT(*) FROM CONFIG_EQUIPAMENTO").Field(0).AsInteger(),
            0)
      << "no equipment row without its computer row";
}

}  // namespace
}  // namespace velkor
