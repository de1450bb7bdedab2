/*
 * Tests Connection, its Dataset and SplitScript on a fresh Firebird database. SetUp creates
 * TESTE.FDB in a temporary directory and runs kScript, which defines AMOSTRA, its generator and a
 * trigger that fills ID. The tests cover parameters and types, errors, the lazy connect with its
 * BeforeConnect hook, and several connections and processes on one file. They also cover the
 * long-lived reading transaction and the release of what a connection holds, nested Transaction
 * scopes, and writers that wait for a locked row and retry. The last two check Dataset edits
 * written back through ApplyUpdates and how scripts split on their terminator.
 */
#include "db/connection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "db/script.h"
#include "support/temp_dir.h"

namespace velkor {
namespace {

// Under SET TERM ^ the semicolons in the trigger body do not end the statement. The trigger draws
// an ID only when none was given, so inserts without ID get ascending ids.
const char* kScript = R"SQL(
-- a table of every kind of column the system uses
CREATE TABLE AMOSTRA (
  ID INTEGER NOT NULL PRIMARY KEY,
  NOME VARCHAR(60) NOT NULL,
  MENSAGEM VARCHAR(200) CHARACTER SET UTF8,
  VALOR NUMERIC(15,2),
  MOMENTO TIMESTAMP,
  TEXTO BLOB SUB_TYPE TEXT,
  ARQUIVO BLOB SUB_TYPE BINARY,
  ATIVO SMALLINT DEFAULT 1
);
CREATE GENERATOR GEN_ID_AMOSTRA;
SET TERM ^ ;
CREATE TRIGGER AMOSTRA_BI FOR AMOSTRA BEFORE INSERT AS
BEGIN
  IF (NEW.ID IS NULL) THEN NEW.ID = GEN_ID(GEN_ID_AMOSTRA, 1); /* ; inside a body */
END^
SET TERM ; ^
COMMIT;
)SQL";

class ConnectionTest : public ::testing::Test {
 protected:
  // CreateDatabase makes the empty file from the connection's parameters before the script runs on
  // it; each test gets its own directory.
  void SetUp() override {
    db_.Params().Database = dir_ / "TESTE.FDB";
    Connection::CreateDatabase(db_.Params());
    ExecutaScript(db_, kScript);
  }
  testing::TempDir dir_;
  // Declared after dir_, so the connection is destroyed before the directory holding its file.
  Connection db_{"ConTESTE"};
};

TEST_F(ConnectionTest, TextsRoundTripIntactThroughParameters) {
  // A quote, a semicolon, % and _, a backslash, a newline and the empty string, bound as
  // parameters, must come back unchanged and in insert order.
  const std::string texts[] = {"O'Brien; 100% _certo_", "Não é \"nada\"", "a\\b\nc", ""};
  for (const auto& t : texts) db_.Execute("INSERT INTO AMOSTRA (NOME) VALUES (?)", {t});
  Dataset rows = db_.Select("SELECT NOME FROM AMOSTRA ORDER BY ID");
  std::vector<std::string> back;
  // FieldByName finds NOME from the lowercase name.
  for (rows.First(); !rows.Eof(); rows.Next()) back.push_back(rows.FieldByName("nome").AsString());
  EXPECT_EQ(back, std::vector<std::string>(std::begin(texts), std::end(texts)));
}

// MENSAGEM is declared CHARACTER SET UTF8 and keeps the multi-byte text exactly. NOME has no
// character set of its own, and the same kind of character is refused there with a transliterate
// error.
TEST_F(ConnectionTest, Utf8ColumnsKeepEmojiAndWin1252ColumnsRefuseThem) {
  db_.Execute("INSERT INTO AMOSTRA (NOME, MENSAGEM) VALUES (?, ?)",
              {"x", "Olá \xF0\x9F\x98\x80 \xCE\xA9"});
  EXPECT_EQ(db_.Select("SELECT MENSAGEM FROM AMOSTRA").FieldByName("MENSAGEM").AsString(),
            "Olá \xF0\x9F\x98\x80 \xCE\xA9");
  try {
    db_.Execute("INSERT INTO AMOSTRA (NOME) VALUES (?)", {"\xF0\x9F\x98\x80"});
    FAIL() << "a character outside the column's character set must be refused";
  } catch (const DatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("transliterate"), std::string::npos) << e.what();
  }
}

TEST_F(ConnectionTest, ValuesKeepTheirTypes) {
  // The 123 ms part of the moment is checked after the round trip.
  DateTime moment = FromLocal(2026, 12, 12, 6, 10, 1, 123);
  std::string bigText(100000, 'x'), binary;
  // 70000 bytes cycling 0 to 255, zero bytes included. Wrapping them in Bytes binds them as
  // binary, while the 100000-character text goes to the text blob.
  for (int i = 0; i < 70000; ++i) binary.push_back(char(i % 256));
  db_.Execute(
      "INSERT INTO AMOSTRA (NOME, VALOR, MOMENTO, TEXTO, ARQUIVO) VALUES (?, ?, ?, ?, ?)",
      {"tipos", 1234.5, moment, bigText, Bytes{binary}});
  Dataset row = db_.Select("SELECT ID, VALOR, MOMENTO, TEXTO, ARQUIVO, ATIVO FROM AMOSTRA");
  // ID comes back as an integer Variant, and VALOR is reported as Numeric yet read as a float.
  EXPECT_EQ(row.FieldByName("ID").kind(), Variant::Kind::Integer);
  EXPECT_DOUBLE_EQ(row.FieldByName("VALOR").AsFloat(), 1234.5);
  EXPECT_EQ(row.Columns()[1].type, FieldType::Numeric);
  EXPECT_EQ(row.FieldByName("MOMENTO").AsDateTime(), moment) << "milliseconds are kept";
  EXPECT_EQ(row.FieldByName("TEXTO").AsString(), bigText);
  EXPECT_EQ(row.FieldByName("ARQUIVO").AsBytes(), binary);
  EXPECT_EQ(row.FieldByName("ATIVO").AsInteger(), 1);
  // Comparing a Variant with text converts the text to a number: "1" equals 1, and non-numeric
  // text throws invalid_argument instead of comparing unequal.
  EXPECT_TRUE(row.FieldByName("ATIVO") == Variant("1")) << "the text 1 equals the number 1";
  EXPECT_THROW((void)(row.FieldByName("ATIVO") == Variant("sim")), std::invalid_argument);
}

TEST_F(ConnectionTest, NullsTravelBothWays) {
  db_.Execute("INSERT INTO AMOSTRA (NOME, VALOR, MOMENTO, MENSAGEM) VALUES (?, ?, ?, ?)",
              {"nulos", Variant(), Variant(), Variant()});
  EXPECT_EQ(db_.Select("SELECT COUNT(*) FROM AMOSTRA WHERE VALOR IS NULL AND MOMENTO IS NULL "
                       "AND MENSAGEM IS NULL")
                .Field(0)
                .AsInteger(),
            1);
  // The first six columns are NULL, stored or computed through CAST and IIF; ATIVO took its
  // default of 1.
  Dataset row = db_.Select(
      "SELECT VALOR, MOMENTO, MENSAGEM, TEXTO, CAST(NULL AS INTEGER), IIF(1 > 2, 0, NULL), ATIVO "
      "FROM AMOSTRA");
  for (std::size_t c = 0; c < 6; ++c) EXPECT_TRUE(row.Field(c).IsNull()) << c;
  EXPECT_FALSE(row.Field(6).IsNull());
}

// The generator moves by one between separate queries, and a trailing semicolon is accepted. The
// two rows inserted by the block get ids from the trigger, starting at second+1, and Execute
// returns the 2 rows updated.
TEST_F(ConnectionTest, GeneratorsTriggersAndExecuteBlock) {
  Dataset first = db_.Select("SELECT GEN_ID(GEN_ID_AMOSTRA,1) FROM RDB$DATABASE;");
  Dataset second = db_.Select("SELECT GEN_ID(GEN_ID_AMOSTRA,1) FROM RDB$DATABASE;");
  EXPECT_EQ(second.Field(0).AsInteger(), first.Field(0).AsInteger() + 1);
  ExecutaScript(db_,
                "SET TERM ^ ;\nEXECUTE BLOCK AS BEGIN\n"
                "  INSERT INTO AMOSTRA (NOME) VALUES ('bloco');\n"
                "  INSERT INTO AMOSTRA (NOME) VALUES ('bloco');\nEND^\nSET TERM ; ^\n");
  Dataset rows = db_.Select("SELECT ID FROM AMOSTRA ORDER BY ID");
  ASSERT_EQ(rows.RecordCount(), 2u);
  rows.First();
  EXPECT_EQ(rows.Field(0).AsInteger(), second.Field(0).AsInteger() + 1);
  EXPECT_EQ(db_.Execute("UPDATE AMOSTRA SET ATIVO = 0"), 2);
}

// A missing table, a NOT NULL column left empty and a syntax error each raise DatabaseError whose
// text names the cause. The connection stays usable afterwards.
TEST_F(ConnectionTest, ErrorsCarryTheDatabaseMessage) {
  struct Case {
    const char* sql;
    const char* message;
  } cases[] = {
      {"SELECT * FROM NAO_EXISTE", "NAO_EXISTE"},
      {"INSERT INTO AMOSTRA (ID) VALUES (1)", "NOME"},
      {"SELEC 1 FROM RDB$DATABASE", "SELEC"},
  };
  for (const auto& c : cases) {
    try {
      db_.Execute(c.sql);
      ADD_FAILURE() << c.sql;
    } catch (const DatabaseError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
  EXPECT_NO_THROW(db_.Select("SELECT COUNT(*) FROM AMOSTRA")) << "the connection goes on";
}

// Disconnect on a connection that never connected is harmless. The missing file is found only at
// the first statement, whose error names it, and the connection stays disconnected.
TEST_F(ConnectionTest, MissingDatabaseFailsAtTheFirstStatement) {
  Connection missing("ConAUSENTE");
  missing.Params().Database = dir_ / "AUSENTE.FDB";
  EXPECT_NO_THROW(missing.Disconnect());
  try {
    missing.Select("SELECT 1 FROM RDB$DATABASE");
    FAIL();
  } catch (const DatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("AUSENTE.FDB"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(missing.Connected());
}

// The hook runs on each real connect, not on each statement: two queries share one connect, and
// the query after Disconnect connects again, giving 2.
TEST_F(ConnectionTest, BeforeConnectRunsAtEveryConnect) {
  int calls = 0;
  Connection other("ConOUTRA");
  other.SetBeforeConnect([&](Connection& c) {
    ++calls;
    c.Params().Database = dir_ / "TESTE.FDB";
  });
  other.Select("SELECT 1 FROM RDB$DATABASE");
  other.Select("SELECT 1 FROM RDB$DATABASE");
  other.Disconnect();
  other.Select("SELECT 1 FROM RDB$DATABASE");
  EXPECT_EQ(calls, 2);
}

// Four threads, each with its own Connection, insert 10 rows apiece, 40 in all. Then the isql-fb
// process counts the same 40 while db_ still has the file open.
TEST_F(ConnectionTest, SeveralConnectionsShareOneFile) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([this, t] {
      Connection c("ConThread");
      c.Params().Database = dir_ / "TESTE.FDB";
      for (int i = 0; i < 10; ++i)
        c.Execute("INSERT INTO AMOSTRA (NOME) VALUES (?)", {"t" + std::to_string(t)});
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(db_.Select("SELECT COUNT(*) FROM AMOSTRA").Field(0).AsInteger(), 40);
  // Another process (isql) reads the same file while this one holds it open.
  std::string out = dir_ / "isql.txt";
  ASSERT_EQ(testing::RunShell("echo 'SELECT COUNT(*) FROM AMOSTRA;' | isql-fb -q -user SYSDBA " +
                              (dir_ / "TESTE.FDB") + " > " + out + " 2>&1"),
            0);
  EXPECT_NE(testing::ReadFileBytes(out).find("40"), std::string::npos)
      << testing::ReadFileBytes(out);
}

// Queries share one long-lived reading transaction: it must still see what other
// connections commit after it started, and the generator it moves must keep moving.
TEST_F(ConnectionTest, QueriesSeeWhatOthersCommitLater) {
  // count runs on db_'s long-lived reading transaction, yet sees the row other committed after
  // that transaction began.
  Connection other("ConOutra");
  other.Params().Database = dir_ / "TESTE.FDB";
  auto count = [this] { return db_.Select("SELECT COUNT(*) FROM AMOSTRA").Field(0).AsInteger(); };
  EXPECT_EQ(count(), 0);
  other.Execute("INSERT INTO AMOSTRA (NOME) VALUES ('de outra conexão')");
  EXPECT_EQ(count(), 1);
  const auto gen = [this] {
    return db_.Select("SELECT GEN_ID(GEN_ID_AMOSTRA, 1) FROM RDB$DATABASE").Field(0).AsInteger();
  };
  const std::int64_t first = gen();
  EXPECT_EQ(gen(), first + 1);
  // WITH LOCK makes the query run in a writing transaction, and it still finds the one row.
  EXPECT_EQ(db_.Select("SELECT ID FROM AMOSTRA WITH LOCK").RecordCount(), 1u)
      << "a query that locks rows runs in a writing transaction";
  // The reading transaction does not hold a table another connection alters.
  other.Execute("ALTER TABLE AMOSTRA ADD EXTRA INTEGER");
  other.Disconnect();
  // After the ALTER goes through, the new column is visible to db_ and is NULL on the existing
  // row.
  EXPECT_TRUE(db_.Select("SELECT EXTRA FROM AMOSTRA").Field(0).IsNull());
}

// What a connection keeps between statements (the reading transaction, prepared
// statements) holds the tables it touched; it is let go within about a second of activity,
// so another connection's change of those tables goes through and is seen.
TEST_F(ConnectionTest, WhatAConnectionKeepsIsLetGoWithinASecond) {
  db_.Execute("INSERT INTO AMOSTRA (NOME) VALUES ('a')");
  const std::string consulta = "SELECT * FROM AMOSTRA WHERE ID = ?";
  // Prepares the parameterised query and sees AMOSTRA's 8 columns.
  EXPECT_EQ(db_.Select(consulta, {1}).Columns().size(), 8u);

  Connection other("ConOutra");
  other.Params().Database = dir_ / "TESTE.FDB";
  other.Execute("ALTER TABLE AMOSTRA ADD EXTRA INTEGER");
  // After more than a second, what db_ kept is let go, so the same query text sees the ninth
  // column.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  EXPECT_EQ(db_.Select(consulta, {1}).Columns().size(), 9u) << "the new column is seen";

  db_.Execute("CREATE TABLE DESCARTE (ID INTEGER)");
  // db_ now holds DESCARTE, so the DROP started on the other thread waits.
  db_.Select("SELECT COUNT(*) FROM DESCARTE");
  auto drop = std::async(std::launch::async, [&other] {
    other.Execute("DROP TABLE DESCARTE");
    other.Disconnect();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  db_.Select("SELECT 1 FROM RDB$DATABASE");  // past the second: lets the table go
  // If the DROP is not done within 30 s, disconnecting db_ releases it, so the async task finishes
  // before the test fails.
  if (drop.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    db_.Disconnect();  // lets the waiting DROP end before the test does
    FAIL() << "the other connection's DROP still waits";
  }
  drop.get();
  // The table is gone for db_ as well.
  EXPECT_THROW(db_.Select("SELECT COUNT(*) FROM DESCARTE"), DatabaseError);
}

// A scope inside another that ends without its commit (a "both or neither" pair of writes
// whose second failed) takes back its own rows only; the outer scope commits the rest.
TEST_F(ConnectionTest, AnInnerScopeLeftWithoutCommitTakesBackItsOwnRowsOnly) {
  // When the inner scope commits, all three rows stay. When it is abandoned, only its own row is
  // undone, and the outer row and the later inner row give 2.
  struct Caso {
    const char* nome;
    bool commitInterno;
    long esperado;  // rows of the name after the outer commit
  } casos[] = {{"interno-confirmado", true, 3}, {"interno-abandonado", false, 2}};
  for (const Caso& c : casos) {
    {
      Connection::Transaction fora(db_);
      db_.Execute("INSERT INTO AMOSTRA (NOME) VALUES (?)", {c.nome});
      {
        Connection::Transaction dentro(db_);
        db_.Execute("INSERT INTO AMOSTRA (NOME) VALUES (?)", {c.nome});
        if (c.commitInterno) dentro.Commit();
      }
      {
        Connection::Transaction outro(db_);  // a later inner scope is not affected
        db_.Execute("INSERT INTO AMOSTRA (NOME) VALUES (?)", {c.nome});
        outro.Commit();
      }
      fora.Commit();
    }
    EXPECT_EQ(
        db_.Select("SELECT COUNT(*) FROM AMOSTRA WHERE NOME = ?", {c.nome}).Field(0).AsInteger(),
        c.esperado)
        << c.nome;
  }
}

// An inner scope joins the outer one: its Commit decides nothing, and the other connection sees
// nothing until the outer Commit.
TEST_F(ConnectionTest, TransactionScopeCommitsOrRollsBackAllItsStatements) {
  Connection other("ConOutra");
  other.Params().Database = dir_ / "TESTE.FDB";
  auto seen = [&other](const char* nome) {
    return other.Select("SELECT COUNT(*) FROM AMOSTRA WHERE NOME = ?", {nome}).Field(0).AsInteger();
  };
  {
    Connection::Transaction t(db_);
    db_.Execute("INSERT INTO AMOSTRA (NOME) VALUES ('um')");
    {
      Connection::Transaction inner(db_);  // joins: its commit decides nothing
      db_.Execute("INSERT INTO AMOSTRA (NOME) VALUES ('um')");
      inner.Commit();
    }
    EXPECT_EQ(seen("um"), 0) << "nothing is visible before the commit";
    EXPECT_EQ(db_.Select("SELECT COUNT(*) FROM AMOSTRA").Field(0).AsInteger(), 2)
        << "the scope's own queries see its rows";
    // A failing statement is undone alone; the transaction goes on.
    EXPECT_THROW(db_.Execute("INSERT INTO AMOSTRA (ID, NOME) VALUES (1, NULL)"), DatabaseError);
    t.Commit();
  }
  EXPECT_EQ(seen("um"), 2);

  // Leaving the scope through an exception, without Commit, rolls its insert back.
  try {
    Connection::Transaction t(db_);
    db_.Execute("INSERT INTO AMOSTRA (NOME) VALUES ('dois')");
    throw std::runtime_error("falha no meio");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(seen("dois"), 0) << "left without commit: rolled back";

  {
    // The engine builds a new index at commit: over repeated names the commit is refused,
    // and the scope must not stay open behind it.
    Connection::Transaction t(db_);
    db_.Execute("CREATE UNIQUE INDEX UX_AMOSTRA_NOME ON AMOSTRA (NOME)");
    // The index over the two 'um' rows is refused at commit, and the scope closes anyway: the next
    // insert commits on its own, giving 3.
    EXPECT_THROW(t.Commit(), DatabaseError);
  }
  db_.Execute("INSERT INTO AMOSTRA (NOME) VALUES ('um')");
  EXPECT_EQ(seen("um"), 3) << "statements after a refused commit are not left in it";

  Connection::Transaction t(db_);
  db_.Execute("INSERT INTO AMOSTRA (NOME) VALUES ('tres')");
  // Disconnecting inside the scope takes the transaction with it: Commit throws, 'tres' is lost,
  // and later statements commit on their own.
  db_.Disconnect();
  EXPECT_THROW(t.Commit(), DatabaseError) << "the connection took the transaction with it";
  EXPECT_EQ(seen("tres"), 0);
  db_.Execute("INSERT INTO AMOSTRA (NOME) VALUES ('quatro')");
  EXPECT_EQ(seen("quatro"), 1) << "after the scope, statements commit on their own again";
}

// Writers of one row wait for each other: the second waits while the first holds the row,
// and when the first commits it tries once more on the committed row instead of failing.
TEST_F(ConnectionTest, AWriterWaitsForAnotherAndRetriesAConflictOnce) {
  db_.Execute("INSERT INTO AMOSTRA (ID, NOME, VALOR) VALUES (1, 'x', 0)");
  Connection other("ConOutra");
  // other gets a copy of db_'s parameters and opens its own connection to the same file.
  other.Params() = db_.Params();
  {
    Connection::Transaction holding(other);
    other.Execute("UPDATE AMOSTRA SET VALOR = VALOR + 1 WHERE ID = 1");
    auto waiting = std::async(std::launch::async, [&] {
      return db_.Execute("UPDATE AMOSTRA SET VALOR = VALOR + 10 WHERE ID = 1");
    });
    // The update on db_ is still blocked after 500 ms because other holds the row.
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout)
        << "the second writer waits for the first";
    holding.Commit();
    // After the commit, the waiting update retries on the committed row and changes 1 row, so
    // VALOR is 0 + 1 + 10 = 11.
    EXPECT_EQ(waiting.get(), 1);
  }
  EXPECT_DOUBLE_EQ(db_.Select("SELECT VALOR FROM AMOSTRA WHERE ID = 1").Field(0).AsFloat(), 11.0)
      << "both writes count";
}

// A row deleted by another writer while an update waits for it (a claim released while the
// heartbeat renews it): the update tries again on what was committed and finds no row,
// instead of failing with the engine's "cannot update erased record".
TEST_F(ConnectionTest, AnUpdateOfARowAnotherWriterDeletesFindsNoRow) {
  db_.Execute("INSERT INTO AMOSTRA (ID, NOME, VALOR) VALUES (1, 'x', 0)");
  Connection other("ConOutra");
  other.Params() = db_.Params();
  Connection::Transaction deleting(other);
  other.Execute("DELETE FROM AMOSTRA WHERE ID = 1");
  auto waiting = std::async(std::launch::async, [&] {
    return db_.Execute("UPDATE AMOSTRA SET VALOR = VALOR + 10 WHERE ID = 1");
  });
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout)
      << "the update waits for the deleting writer";
  deleting.Commit();
  // After the deleting commit, the retried update finds no row and returns 0 instead of throwing.
  EXPECT_EQ(waiting.get(), 0);
}

// The edits are kept in the dataset: a field set on the first row, the second row deleted, a row
// appended. ApplyUpdates writes them to AMOSTRA keyed by ID and leaves nothing pending.
TEST_F(ConnectionTest, DatasetAppliesEditsAndKeepsARefusedRowPending) {
  db_.Execute("INSERT INTO AMOSTRA (NOME) VALUES ('a')");
  db_.Execute("INSERT INTO AMOSTRA (NOME) VALUES ('b')");
  Dataset rows = db_.Select("SELECT ID, NOME, ATIVO FROM AMOSTRA ORDER BY ID");
  rows.First();
  rows.SetField("NOME", "a editado");
  rows.Next();
  rows.Delete();
  rows.Append();
  rows.SetField("NOME", "c");
  rows.ApplyUpdates(db_, "AMOSTRA", {"ID"});
  EXPECT_FALSE(rows.HasPendingChanges());
  Dataset after = db_.Select("SELECT NOME FROM AMOSTRA ORDER BY ID");
  std::vector<std::string> names;
  for (after.First(); !after.Eof(); after.Next()) names.push_back(after.Field(0).AsString());
  EXPECT_EQ(names, (std::vector<std::string>{"a editado", "c"}));

  // An appended row with no NOME is refused: ApplyUpdates throws with NOME in the message, and the
  // change stays pending.
  rows.Append();  // no NOME: refused by the database
  try {
    rows.ApplyUpdates(db_, "AMOSTRA", {"ID"});
    FAIL();
  } catch (const DatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("NOME"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(rows.HasPendingChanges());
}

// Semicolons inside a literal or a comment do not split a statement. set term is matched whatever
// the case and spacing. The SET TERM and commit lines, the comments and the terminators are left
// out of the result.
TEST(Script, SplitsOnTheCurrentTerminatorOnly) {
  auto statements = SplitScript(
      "CREATE TABLE T (A VARCHAR(10) DEFAULT ';');\n-- x; y\n/* z; */\n"
      "set   term ^ ;\nCREATE PROCEDURE P AS BEGIN EXIT; END^\nSET TERM ; ^\n"
      "INSERT INTO T VALUES ('it''s; ok');\ncommit;");
  EXPECT_EQ(statements, (std::vector<std::string>{
                            "CREATE TABLE T (A VARCHAR(10) DEFAULT ';')",
                            "CREATE PROCEDURE P AS BEGIN EXIT; END",
                            "INSERT INTO T VALUES ('it''s; ok')",
                        }));
}

}  // namespace
}  // namespace velkor
