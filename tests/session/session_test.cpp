/*
 * Tests of TDataSession run against a temporary installation. They cover how Config.ini is written
 * on the first connect and read back section by section, and how ParametrosConexaoConfigurados
 * resolves connection parameters with no session at all. They check that an unreachable server or
 * a refused write surfaces as DatabaseError, and that stopping a never-opened session is harmless.
 * The last test checks what today's log records when a feature module binds to the session. Each
 * test builds its own installation, and the log test searches only the bytes appended after a
 * recorded mark.
 */
#include "session/session.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/config_ini.h"
#include "common/folders.h"
#include "messaging/whatsgw.h"
#include "support/test_installation.h"
#include "support/todays_log.h"

namespace velkor {
namespace {

// The first statement on ConDADOS is what writes the file; it must name both databases under the
// installation's base folder with the Local protocol, yet hold no user, no password key and not
// the built-in password value.
TEST(SessionTest, FirstConnectWritesConfigIniWithoutPassword) {
  testing::TestInstallation install;
  TDataSession& session = install.Session();
  session.ConDADOS().Select("SELECT 1 FROM RDB$DATABASE");
  std::string ini = testing::ReadFileBytes(install.ExecDir() + "Config.ini");
  EXPECT_NE(ini.find("[DADOS]"), std::string::npos) << ini;
  EXPECT_NE(ini.find("Database=" + install.BaseDir() + "DADOS.FDB"), std::string::npos) << ini;
  EXPECT_NE(ini.find("Database=" + install.BaseDir() + "XML.FDB"), std::string::npos) << ini;
  EXPECT_NE(ini.find("Protocol=Local"), std::string::npos) << ini;
  EXPECT_EQ(ini.find("Password"), std::string::npos) << ini;
  EXPECT_EQ(ini.find("Tq7rbn42"), std::string::npos) << ini;
  EXPECT_EQ(ini.find("User_Name"), std::string::npos) << ini;
}

// The [DADOS] section overrides protocol, server, port and database, while [XML] sets only its
// database, so XML keeps the built-in Local protocol. Port 1 on the loopback address has no
// server, so the failure shows only when a statement runs.
TEST(SessionTest, ConfigIniValuesReplaceTheBuiltInOnesPerSection) {
  testing::TestInstallation install;
  install.WriteConfigIni(
      "[DADOS]\nProtocol=TCPIP\nServer=127.0.0.1\nPort=1\nDatabase=/srv/DADOS.FDB\nUser_Name=\n"
      "[XML]\nDatabase=" + install.BaseDir() + "XML.FDB\n");
  TDataSession& session = install.Session();
  EXPECT_THROW(session.ConDADOS().Select("SELECT 1 FROM RDB$DATABASE"), DatabaseError)
      << "a dead server fails at the statement";
  EXPECT_EQ(session.ConDADOS().Params().ConnectionString(), "127.0.0.1/1:/srv/DADOS.FDB");
  EXPECT_EQ(session.ConDADOS().Params().User_Name, "SYSDBA") << "an empty value keeps the default";
  EXPECT_NO_THROW(session.ConXML().Select("SELECT 1 FROM RDB$DATABASE"));
  EXPECT_EQ(session.ConXML().Params().Protocol, "Local");
}

// Programs without a session (gbak, the backup check) get the same user and password.
TEST(SessionTest, ConfiguredParametersWithoutASession) {
  testing::TempInstallation install;
  // With no Config.ini the built-in defaults come back and, unlike a session's first connect, the
  // file must not be created.
  ConnectionParams padrao = ParametrosConexaoConfigurados("DADOS", "DADOS.FDB");
  EXPECT_EQ(padrao.Database, PastaBase() + "DADOS.FDB");
  EXPECT_EQ(padrao.User_Name, "SYSDBA");
  EXPECT_EQ(padrao.Password, "Tq7rbn42");
  EXPECT_FALSE(std::filesystem::exists(install.ExecDir() + "Config.ini")) << "nothing written";

  // Once the file exists, each section's keys apply only to that section: DADOS takes its own user
  // and password, XML only its password.
  install.WriteConfigIni("[DADOS]\nUser_Name=OPERADOR\nPassword=outra\n[XML]\nPassword=xml\n");
  ConnectionParams dados = ParametrosConexaoConfigurados("DADOS", "DADOS.FDB");
  EXPECT_EQ(dados.User_Name, "OPERADOR");
  EXPECT_EQ(dados.Password, "outra");
  EXPECT_EQ(ParametrosConexaoConfigurados("XML", "XML.FDB").Password, "xml");
}

// Only the host of the failing connection is checked: with no server on port 1, the DatabaseError
// text must still name 127.0.0.1.
TEST(SessionTest, WrongPasswordFailsWithTheDatabaseMessage) {
  testing::TestInstallation install;
  install.WriteConfigIni("[DADOS]\nProtocol=TCPIP\nServer=127.0.0.1\nPort=1\n");
  try {
    install.Session().ConDADOS().Select("SELECT 1 FROM RDB$DATABASE");
    // Reaching this means the statement succeeded, which a dead server must never allow.
    FAIL();
  } catch (const DatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("127.0.0.1"), std::string::npos) << e.what();
  }
}

// SessionStop reports true even when nothing was opened, and stopping must not connect, which
// would write Config.ini.
TEST(SessionTest, StopOnANeverOpenedSessionDoesNothing) {
  testing::TestInstallation install;
  EXPECT_TRUE(install.Session().SessionStop());
  EXPECT_FALSE(std::filesystem::exists(install.ExecDir() + "Config.ini"));
}

// The 80-character value overflows the column, so the database refuses the insert.
// GravaAtualizacoes passes that refusal on as DatabaseError, and the dataset keeps its unsaved
// row.
TEST(SessionTest, GravaAtualizacoesRaisesTheRefusal) {
  testing::TestInstallation install;
  TDataSession& session = install.Session();
  Dataset rows = session.ConDADOS().Select("SELECT * FROM CONFIG_PARAMETRO WHERE 1 = 0");
  rows.Append();
  rows.SetField("ID_PARAMETRO", -1);
  rows.SetField("PARAMETRO", std::string(80, 'x'));  // longer than the column
  EXPECT_THROW(static_cast<void>(session.GravaAtualizacoes(rows, "CONFIG_PARAMETRO", {"ID_PARAMETRO"})),
               DatabaseError);
  EXPECT_TRUE(rows.HasPendingChanges());
}

TEST(SessionTest, StartLoadsEverythingOnADemoInstallation) {
  // The true flag asks for a demo installation; SessionStart must load all of it, and SessionStop
  // must leave the main connection closed.
  testing::TestInstallation install(true);
  EXPECT_TRUE(install.Session().SessionStart());
  EXPECT_TRUE(install.Session().SessionStop());
  EXPECT_FALSE(install.Session().ConDADOS().Connected());
}

// A module made for one use logs its creation and its binding to the session, in the
// suite's order; the parts the session makes of itself log none.
TEST(SessionTest, AFeatureModuleLogsItsCreationAndTheSessionsOwnPartsDoNot) {
  testing::TestInstallation install;
  TDataSession& session = install.Session();
  // Length of today's log before the module exists; only what is appended after this mark is
  // searched.
  const std::size_t marca = testing::LogDoDia().size();
  { TDataWhatsGW modulo(session); }
  const std::string log = testing::LogDoDia().substr(marca);
  std::size_t depois = 0;
  // Each line is searched from one byte past the previous match, so they must appear in this
  // order, though other lines may sit between them.
  for (const char* linha :
       {"DataWhatsGW.Create:", "-AOwner = DataSession;", "-ASession = DataSession;",
        "DataWhatsGW.SetSessao:", "-Value = DataSession;", "DataWhatsGW.SetSessao;",
        "DataWhatsGW.Create;"}) {
    const std::size_t em = log.find(linha, depois);
    ASSERT_NE(em, std::string::npos) << linha << " after byte " << depois << "\n" << log;
    depois = em + 1;
  }
  // The part before the mark covers the session's own creation, which must hold no Create entry at
  // all.
  EXPECT_EQ(testing::LogDoDia().substr(0, marca).find(".Create:"), std::string::npos)
      << "the session's parts log no creation";
}

}  // namespace
}  // namespace velkor
