/*
 * Tests TDataOne, which runs queries, commands, PSQL blocks and scripts on the ONE database and
 * draws generator ids, answering false or -1 on blank or failing input instead of throwing. Each
 * call is written to the day's log, which the tests read through NoLog and LogDoDia. Every test
 * gets a fresh TestInstallation whose ONE.FDB must exist, plus a separate Connection one_ on the
 * same file. one_ seeds and reads rows without going through the TDataOne under test.
 */
#include "data/data_one.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/clock.h"
#include "common/log.h"
#include "common/utf8.h"
#include "data/instalacao.h"
#include "support/test_installation.h"
#include "support/todays_log.h"

namespace velkor {
namespace {

using testing::NoLog;

// The installation's ONE.FDB is made from the suite schema (schema/one.sql).
class DataOneTest : public ::testing::Test {
 protected:
  // Fails the test early when the installation has no ONE database, then points the test's own
  // connection at that file.
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(CaminhoBaseOne()));
    one_.Params().Database = CaminhoBaseOne();
  }
  // Reads the first column of every row as text through one_, so the checks do not depend on the
  // TDataOne under test.
  std::vector<std::string> Numeros(const std::string& sql) {
    std::vector<std::string> numeros;
    Dataset rows = one_.Select(sql);
    for (rows.First(); !rows.Eof(); rows.Next()) numeros.push_back(rows.Field(0).AsString());
    return numeros;
  }

  // Declared before one_, so the installation is built first and destroyed after the connection
  // that uses its file.
  testing::TestInstallation install_;
  Connection one_{"ConTesteONE"};  // the test's own look at the database
};

// Whitespace-only or empty text is rejected before any connection is made: ConONE stays
// disconnected and StatementsSent stays 0.
TEST_F(DataOneTest, BlankStatementsAreRefusedWithoutTouchingTheDatabase) {
  TDataOne data;
  EXPECT_FALSE(data.ConsultaOne("   \r\n ", true));
  EXPECT_FALSE(data.ExecutaOne("", true));
  EXPECT_FALSE(data.ExecutaBlockOne(" ", true));
  EXPECT_FALSE(data.ExecutaScriptOne("\t", true));
  EXPECT_FALSE(data.ConONE().Connected());
  EXPECT_EQ(data.ConONE().StatementsSent(), 0u);
}

// With execute false, ConsultaOne only stores the SQL. The row inserted afterwards through one_ is
// counted once Open runs the statement, which shows nothing ran at prepare time.
TEST_F(DataOneTest, ConsultaOneWithoutExecutePreparesOnly) {
  TDataOne data;
  const std::string sql = "SELECT NUMERO FROM TELEFONE";
  EXPECT_TRUE(data.ConsultaOne(sql, false));
  EXPECT_EQ(data.SQL(), sql);
  EXPECT_FALSE(data.Active());
  EXPECT_FALSE(data.ConONE().Connected()) << "nothing ran";
  EXPECT_TRUE(NoLog("-Não executar;"));

  one_.Execute("INSERT INTO TELEFONE (ID_TELEFONE, NUMERO) VALUES (1, '61 9 0000-1111')");
  data.Open();
  EXPECT_TRUE(data.Active());
  EXPECT_EQ(data.QryOne().RecordCount(), 1u) << "the caller may run the prepared statement";
}

// ONLYNUMBER keeps only the digits, so '(61) 9 0000-1111' comes back as 61900001111 and
// '3333-4444' as 33334444.
TEST_F(DataOneTest, RowsOfAQueryAreReadFromTheInstance) {
  TDataOne data;
  EXPECT_TRUE(data.ExecutaOne(
      "INSERT INTO TELEFONE (ID_TELEFONE, NUMERO) VALUES (1, '(61) 9 0000-1111')", true));
  EXPECT_TRUE(data.ExecutaOne("INSERT INTO TELEFONE (ID_TELEFONE, NUMERO) VALUES (2, '3333-4444')", true));
  EXPECT_TRUE(NoLog("-RowsAffected = 1;"));
  ASSERT_TRUE(data.ConsultaOne(
      "SELECT ONLYNUMBER(NUMERO) AS DIGITOS FROM TELEFONE ORDER BY ID_TELEFONE", true));
  EXPECT_TRUE(data.Active());
  std::vector<std::string> digitos;
  Dataset& rows = data.QryOne();
  for (rows.First(); !rows.Eof(); rows.Next()) digitos.push_back(rows.FieldByName("DIGITOS").AsString());
  EXPECT_EQ(digitos, (std::vector<std::string>{"61900001111", "33334444"}));
  EXPECT_TRUE(NoLog("ConsultaOne:"));
  EXPECT_TRUE(
      NoLog("-FSQL = SELECT ONLYNUMBER(NUMERO) AS DIGITOS FROM TELEFONE ORDER BY ID_TELEFONE;"));
}

// A refused query leaves the dataset inactive. A refused command answers false and logs zero rows
// affected, and the error text in the log names the table.
TEST_F(DataOneTest, FailingStatementsAreLoggedAndAnsweredFalse) {
  TDataOne data;
  EXPECT_FALSE(data.ConsultaOne("SELECT * FROM TABELA_INEXISTENTE", true));
  EXPECT_FALSE(data.Active());
  EXPECT_FALSE(data.ExecutaOne("UPDATE TABELA_INEXISTENTE SET X = 1", true))
      << "a command that failed did not happen";
  EXPECT_TRUE(NoLog("-RowsAffected = 0;"));
  std::string log = testing::LogDoDia();
  EXPECT_NE(log.find("=Erro: "), std::string::npos);
  EXPECT_NE(log.find("TABELA_INEXISTENTE"), std::string::npos);
}

// ExecutaBlockOne wraps the PSQL in an EXECUTE BLOCK and sends it as a single statement. The
// quoted 'O''Neil; ok' checks that a semicolon inside a literal neither splits the block nor loses
// the doubled quote.
TEST_F(DataOneTest, ExecutaBlockOneRunsThePsqlInOneStatement) {
  one_.Execute("INSERT INTO TELEFONE (ID_TELEFONE, NUMERO) VALUES (1, 'a')");
  one_.Execute("INSERT INTO TELEFONE (ID_TELEFONE, NUMERO) VALUES (2, 'b')");
  TDataOne data;
  data.ConONE().Connect();
  const std::string psql =
      "UPDATE TELEFONE SET WHATSAPP = 1 WHERE ID_TELEFONE = 1;\r\n"
      "UPDATE TELEFONE SET NUMERO = 'O''Neil; ok' WHERE ID_TELEFONE = 2;";
  EXPECT_TRUE(data.ExecutaBlockOne(psql, true));
  EXPECT_EQ(data.ConONE().StatementsSent(), 1u) << "one round trip";
  EXPECT_EQ(Numeros("SELECT WHATSAPP FROM TELEFONE WHERE ID_TELEFONE = 1"),
            (std::vector<std::string>{"1"}));
  EXPECT_EQ(Numeros("SELECT NUMERO FROM TELEFONE WHERE ID_TELEFONE = 2"),
            (std::vector<std::string>{"O'Neil; ok"}));
  // Exact text TextoBlock must build: the SET TERM ^ line, EXECUTE BLOCK AS, BEGIN, the PSQL
  // unchanged, END^, then SET TERM ; ^, joined by CRLF with the trailing spaces shown.
  const std::string block = "SET TERM ^ ;  \r\nEXECUTE BLOCK AS \r\nBEGIN \r\n \r\n" + psql +
                            "\r\n \r\nEND^ \r\nSET TERM ; ^";
  EXPECT_EQ(TDataOne::TextoBlock(psql), block);
  // The log keeps one line per call: its line breaks become " | ".
  std::string registrado = block;
  // at is assigned in the loop condition, so each pass replaces the first remaining CRLF until
  // none is left.
  for (std::size_t at; (at = registrado.find("\r\n")) != std::string::npos;)
    registrado.replace(at, 2, " | ");
  EXPECT_TRUE(NoLog("-FSQL = " + registrado + ";"));
}

// ExecutaScriptOne with false only validates the script and never connects; with true it runs it.
// SET TERM ^ lets the procedure body keep its inner semicolon, so EXECUTE PROCEDURE inserts 7.
TEST_F(DataOneTest, ScriptsUnderstandSetTermAndAreValidatedFirst) {
  TDataOne data;
  const std::string script =
      "CREATE TABLE AMOSTRA (ID INTEGER);\n"
      "SET TERM ^ ;\n"
      "CREATE PROCEDURE AMOSTRA_ADD (N INTEGER) AS BEGIN INSERT INTO AMOSTRA VALUES (:N); END^\n"
      "SET TERM ; ^\n"
      "EXECUTE PROCEDURE AMOSTRA_ADD(7);\n";
  EXPECT_TRUE(data.ExecutaScriptOne(script, false));
  EXPECT_FALSE(data.ConONE().Connected()) << "validated, not run";
  EXPECT_TRUE(data.ExecutaScriptOne(script, true));
  EXPECT_EQ(Numeros("SELECT ID FROM AMOSTRA"), (std::vector<std::string>{"7"}));

  // A script that holds only SET TERM and a comment has no statement to run and is answered false.
  EXPECT_FALSE(data.ExecutaScriptOne("SET TERM ^ ;\n-- nada\n", true));
  EXPECT_TRUE(NoLog("-ValidateAll não executado;"));

  // A statement the database refuses stops the script, is logged, and the run answers false;
  // what ran before it stays.
  EXPECT_FALSE(
      data.ExecutaScriptOne("INSERT INTO AMOSTRA VALUES (8);\nINSERT INTO NADA VALUES (1);\n"
                            "INSERT INTO AMOSTRA VALUES (9);",
                            true));
  // 8 was committed before the insert into NADA failed, and 9 never ran, so AMOSTRA holds 7 and 8.
  EXPECT_EQ(Numeros("SELECT ID FROM AMOSTRA ORDER BY ID"), (std::vector<std::string>{"7", "8"}));
  EXPECT_TRUE(NoLog("-OnFDScriptError = "));
}

// A step of 1 advances the generator and a step of 0 reads it without moving it, giving first,
// first+1, first+1.
TEST_F(DataOneTest, GeraIdDrawsFromTheGeneratorOrGivesMinusOne) {
  TDataOne data;
  std::int64_t first = data.GeraID("GEN_ID_TELEFONE", 1);
  EXPECT_GT(first, 0);
  EXPECT_EQ(data.GeraID("GEN_ID_TELEFONE", 1), first + 1);
  EXPECT_EQ(data.GeraID("GEN_ID_TELEFONE", 0), first + 1);
  EXPECT_TRUE(NoLog("-Result = " + std::to_string(first) + ";"));
  EXPECT_TRUE(NoLog("DataOne.GeraID:"));

  EXPECT_EQ(data.GeraID("GEN_NAO_EXISTE", 1), -1);
  EXPECT_TRUE(NoLog("-Não foi possível gerar o ID;"));
  // A name carrying extra SQL is refused with -1, and the generator is not moved: the next call
  // still gives first+2.
  EXPECT_EQ(data.GeraID("GEN_ID_TELEFONE,1) FROM RDB$DATABASE; --", 1), -1)
      << "only a generator name reaches the statement";
  EXPECT_EQ(data.GeraID("GEN_ID_TELEFONE", 1), first + 2);
}

// The [ONE] section of config.ini chooses the database file and its credentials. Pointed at a
// missing file, every call fails without creating it, and the password never reaches the log.
TEST_F(DataOneTest, TheDatabaseAndItsCredentialsComeFromConfigIni) {
  install_.WriteConfigIni("[ONE]\nDatabase=" + install_.BaseDir() +
                          "NAO_EXISTE.FDB\nUser_Name=SYSDBA\nPassword=segredo-do-one\n");
  TDataOne data;
  EXPECT_FALSE(data.ConsultaOne("SELECT 1 FROM RDB$DATABASE", true));
  EXPECT_EQ(data.ConONE().Params().Database, install_.BaseDir() + "NAO_EXISTE.FDB");
  EXPECT_EQ(data.ConONE().Params().Password, "segredo-do-one");
  EXPECT_EQ(data.GeraID("GEN_ID_TELEFONE", 1), -1);
  EXPECT_FALSE(data.ExecutaScriptOne("DELETE FROM TELEFONE;", true));
  std::string log = testing::LogDoDia();
  EXPECT_NE(log.find("=FConONEBeforeConnect = OK;"), std::string::npos);
  EXPECT_NE(log.find("=Erro: "), std::string::npos) << "the connection error is logged";
  EXPECT_NE(log.find("-FFDScript.Connection.Connected = False;"), std::string::npos);
  EXPECT_EQ(log.find("segredo-do-one"), std::string::npos) << "the password is never logged";
  EXPECT_FALSE(std::filesystem::exists(install_.BaseDir() + "NAO_EXISTE.FDB"));
}

}  // namespace
}  // namespace velkor
