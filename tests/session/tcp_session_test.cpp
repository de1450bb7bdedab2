// The main connection reaching a real Firebird server over TCP on 127.0.0.1.

#include <gtest/gtest.h>

#include "common/config_ini.h"
#include "common/log.h"
#include "session/parametro.h"
#include "support/credenciais.h"
#include "support/firebird_server.h"
#include "support/test_installation.h"

namespace velkor {
namespace {

// Needs a Firebird server started on a loopback port. Config.ini points DADOS at that server and
// its database path and leaves user and password out of the file.
TEST(TcpSession, SessionWorksAgainstARealServerAndRefusesAWrongPassword) {
  testing::FirebirdServer server(testing::kUsuarioDoBanco, testing::kSenhaDoBanco);
  ASSERT_TRUE(server.Available()) << server.Error();
  testing::TestInstallation install;
  install.WriteConfigIni("[DADOS]\nProtocol=TCPIP\nServer=127.0.0.1\nPort=" +
                         std::to_string(server.Port()) + "\nDatabase=" + server.DatabasePath() + "\n");
  TDataSession& session = install.Session();
  // Reading a parameter proves the session connected; the expected value is the same as the
  // default passed in.
  EXPECT_EQ(session.Parametros().Parametro("BackupModo", 3).AsInteger(), 3);
  EXPECT_EQ(session.ConDADOS().Params().ConnectionString(),
            "127.0.0.1/" + std::to_string(server.Port()) + ":" + server.DatabasePath());
  // Stopping closes the connection, so the next statement reconnects and reads the changed
  // password from Config.ini.
  session.SessionStop();

  GravaParametroIni("DADOS", "Password", "errada");
  try {
    session.ConDADOS().Select("SELECT 1 FROM RDB$DATABASE");
    FAIL() << "a wrong password must be refused";
  } catch (const DatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("password"), std::string::npos) << e.what();
  }
  // Neither the wrong password nor the real one may appear in today's log, even after the refused
  // login has been logged.
  std::string log = testing::ReadFileBytes(CaminhoLog(Now()));
  EXPECT_EQ(log.find("errada"), std::string::npos) << "no password in the log";
  EXPECT_EQ(log.find(testing::kSenhaDoBanco), std::string::npos) << "no password in the log";
}

}  // namespace
}  // namespace velkor
