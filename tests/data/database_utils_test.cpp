/*
 * Tests the free helpers of database_utils on the DADOS connection of a fresh TestInstallation.
 * SetUp creates T_UTIL in each test's own installation, and rows are inserted and read through
 * that same connection.
 */
#include "data/database_utils.h"

#include <gtest/gtest.h>

#include "support/test_installation.h"

namespace velkor {
namespace {

class DatabaseUtilsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db().Execute("CREATE TABLE T_UTIL (NUMERO INTEGER, CLIENTE VARCHAR(30), TOTAL NUMERIC(15,2))");
  }
  // The installation's DADOS connection; every helper under test receives it.
  Connection& db() { return install_.Dados(); }
  testing::TestInstallation install_;
};

// Running a query first means the baseline already includes the connect, so any later growth would
// come from the blank calls. SelectSQL answers an empty optional and UpdateSQL answers 0.
TEST_F(DatabaseUtilsTest, BlankStatementsSendNothing) {
  db().Select("SELECT 1 FROM RDB$DATABASE");  // connect first
  auto before = db().StatementsSent();
  EXPECT_FALSE(SelectSQL(db(), "   \n ").has_value());
  EXPECT_EQ(UpdateSQL(db(), "  "), 0);
  EXPECT_EQ(db().StatementsSent(), before);
}

// NovoID throws DatabaseError for a missing generator, where TDataOne::GeraID answers -1.
TEST_F(DatabaseUtilsTest, NovoIDDrawsFromTheGeneratorAndRaisesWhenItIsMissing) {
  std::int32_t first = NovoID(db(), "GEN_ID_AGENDAMENTO", 1);
  EXPECT_EQ(NovoID(db(), "GEN_ID_AGENDAMENTO", 1), first + 1);
  EXPECT_THROW(NovoID(db(), "GEN_NAO_EXISTE", 1), DatabaseError);
}

// RetornaInSQL joins the field of every row, whatever the current row: with the cursor on the
// second row (9), it gives "7,9,12" and leaves the cursor on 9. An empty result gives "".
TEST_F(DatabaseUtilsTest, RetornaInSQLJoinsValuesAndKeepsTheCursor) {
  for (int n : {7, 9, 12}) db().Execute("INSERT INTO T_UTIL (NUMERO) VALUES (?)", {n});
  Dataset rows;
  ASSERT_TRUE(SelectSQL(rows, db(), "SELECT NUMERO FROM T_UTIL ORDER BY NUMERO", true));
  rows.First();
  rows.Next();
  EXPECT_EQ(RetornaInSQL(rows, "NUMERO", ","), "7,9,12");
  EXPECT_EQ(rows.FieldByName("NUMERO").AsInteger(), 9) << "the current row is kept";
  Dataset empty;
  ASSERT_TRUE(SelectSQL(empty, db(), "SELECT NUMERO FROM T_UTIL WHERE NUMERO < 0", true));
  EXPECT_EQ(RetornaInSQL(empty, "NUMERO", ","), "");
  // ClientFieldExist matches field names without regard to case, but not a longer name.
  EXPECT_TRUE(ClientFieldExist(rows, "numero"));
  EXPECT_FALSE(ClientFieldExist(rows, "NUMEROS"));
}

// With false the statement is not run, so the table stays empty and the answer is still true; a
// statement the database refuses answers false.
TEST_F(DatabaseUtilsTest, SelectIntoATableReportsErrorsAsFalse) {
  Dataset rows;
  EXPECT_TRUE(SelectSQL(rows, db(), "SELECT * FROM T_UTIL", false));
  EXPECT_TRUE(rows.IsEmpty());
  EXPECT_FALSE(SelectSQL(rows, db(), "SELECT * FROM NAO_EXISTE", true));
  EXPECT_TRUE(rows.IsEmpty());
}

// Each [FIELD] takes the current row's value: NULL becomes empty and NUMERIC 1234.5 becomes R$
// 1.234,50. [OUTRO] names no column and [numero] differs in case, so both stay as written.
TEST_F(DatabaseUtilsTest, MensagemComDadosFillsPlaceholdersOfTheCurrentRow) {
  db().Execute("INSERT INTO T_UTIL (NUMERO, CLIENTE, TOTAL) VALUES (15, NULL, 1234.5)");
  Dataset row = db().Select("SELECT NUMERO, CLIENTE, TOTAL FROM T_UTIL");
  row.First();
  EXPECT_EQ(MensagemComDados("Pedido [NUMERO] de [CLIENTE]: [TOTAL] [OUTRO] [numero]", row),
            "Pedido 15 de : R$ 1.234,50 [OUTRO] [numero]");
}

}  // namespace
}  // namespace velkor
