/*
 * Checks that PapelDoEquipamento decides whether this machine is the central one from the
 * connection parameters as the connection would really be made, and that BancoDadosNestaMaquina
 * gives the same answer in every case. A table covers several kinds of case: local paths with and
 * without a host prefix, TCP servers that name this machine or another one, and an explicit
 * Central value in Config.ini that overrides detection. Each case rewrites Config.ini before it is
 * checked. Cases that depend on this machine's own addresses are appended only when such addresses
 * exist. A final check reads today's log for the warning that the invalid Central value must
 * leave.
 */
#include "session/equipamento.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "common/machine.h"
#include "db/connection.h"
#include "support/temp_dir.h"
#include "support/todays_log.h"

namespace velkor {
namespace {

// One row of the table: the connection fields, the Central value to write (empty writes no section
// at all), the expected role and a fragment that the reason text must contain.
struct PapelCase {
  std::string name;
  std::string protocol, server, database;
  std::string central;  // Config.ini [INSTALACAO] Central
  bool expectedCentral;
  std::string reasonHas;
};

// Fills only the three fields the role is decided from; every other field keeps its
// ConnectionParams default.
ConnectionParams Params(const PapelCase& c) {
  ConnectionParams params;
  params.Protocol = c.protocol;
  params.Server = c.server;
  params.Database = c.database;
  return params;
}

// An address of this machine other than the first IPv4 and the loopback, if it has one.
std::string OtherLocalAddress() {
  // Skips the first IPv4 address, both loopbacks and link-local IPv6 addresses (the fe80: prefix),
  // so a case built from the result reaches a different interface. An empty result makes the
  // caller add no case.
  for (const std::string& address : EnderecosMaquina())
    if (address != IPv4Maquina() && address != "127.0.0.1" && address != "::1" &&
        address.rfind("fe80:", 0) != 0)
      return address;
  return {};
}

TEST(PapelDoEquipamento, TheRoleFollowsTheConnectionAsItIsReallyMade) {
  testing::TempInstallation install;
  // The expected values show that a colon inside a folder, in a relative path or after a drive
  // letter still means a local file. Central=1 or 0 overrides detection in either direction, and
  // the reason then names the Config.ini key. An unreadable value such as "sim" falls back to
  // detection.
  std::vector<PapelCase> cases = {
      {"local file", "Local", "", "/srv/Base/DADOS.FDB", "", true, "banco de dados local"},
      {"local with a host prefix", "Local", "", "servidor-loja.invalid:/srv/Base/DADOS.FDB", "",
       false, "servidor servidor-loja.invalid é outra máquina"},
      {"local with host and port", "Local", "", "203.0.113.7/3051:/srv/DADOS.FDB", "", false,
       "servidor 203.0.113.7 é outra máquina"},
      {"local prefix naming this machine", "Local", "", "127.0.0.1:/srv/DADOS.FDB", "", true,
       "é esta máquina (127.0.0.1)"},
      {"a folder with a colon", "Local", "", "/srv/a:b/DADOS.FDB", "", true,
       "banco de dados local"},
      {"a relative folder with a colon", "Local", "", "dados:velhos/DADOS.FDB", "", true,
       "banco de dados local"},
      {"a windows drive", "Local", "", "C:\\Velkor\\Base\\DADOS.FDB", "", true,
       "banco de dados local"},
      {"tcp to the loopback", "TCPIP", "127.0.0.1", "/srv/DADOS.FDB", "", true, "127.0.0.1"},
      {"tcp to the loopback with a port", "TCPIP", "127.0.0.1/3051", "/srv/DADOS.FDB", "", true,
       "127.0.0.1"},
      {"tcp to localhost", "TCPIP", "LocalHost", "/srv/DADOS.FDB", "", true, "localhost"},
      {"tcp to this machine's name", "TCPIP", NomeMaquina(), "/srv/DADOS.FDB", "", true,
       "nome da máquina"},
      {"tcp to a name resolving here", "TCPIP", "127.1", "/srv/DADOS.FDB", "", true,
       "resolve para 127.0.0.1"},
      {"tcp to another machine", "TCPIP", "203.0.113.7", "/srv/DADOS.FDB", "", false,
       "é outra máquina"},
      {"tcp to an unknown name", "TCPIP", "outra-maquina.invalid", "/srv/DADOS.FDB", "", false,
       "é outra máquina"},
      {"tcp with an empty server opens the file", "TCPIP", "", "/srv/DADOS.FDB", "", true,
       "banco de dados local"},
      {"set central over a remote server", "TCPIP", "203.0.113.7", "/srv/DADOS.FDB", "1", true,
       "definido em (Config.ini, INSTALACAO, Central)"},
      {"set client over a local file", "Local", "", "/srv/DADOS.FDB", "0", false,
       "definido em (Config.ini, INSTALACAO, Central)"},
      {"a bad value detects", "Local", "", "/srv/DADOS.FDB", "sim", true, "banco de dados local"},
  };
  // The init-statement keeps the address scoped to this check, and the case is added only when a
  // further interface exists.
  if (std::string other = OtherLocalAddress(); !other.empty())
    cases.push_back({"tcp to another interface's address", "TCPIP", other, "/srv/DADOS.FDB", "",
                     true, "(" + other + ")"});
  // With no IPv4 address off the loopback, the case is skipped with a notice instead of failing.
  if (IPv4Maquina().empty()) {
    std::cout << "no IPv4 off the loopback: the first interface's case is skipped\n";
  } else {
    cases.push_back({"tcp to the first IPv4", "TCPIP", IPv4Maquina(), "/srv/DADOS.FDB", "", true,
                     IPv4Maquina()});
  }
  for (const PapelCase& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty Config.ini is written when a case sets no Central, so the value from an earlier
    // case cannot carry over.
    install.WriteConfigIni(c.central.empty() ? "" : "[INSTALACAO]\nCentral=" + c.central + "\n");
    PapelEquipamento papel = PapelDoEquipamento(Params(c));
    EXPECT_EQ(papel.central, c.expectedCentral) << papel.motivo;
    EXPECT_NE(papel.motivo.find(c.reasonHas), std::string::npos) << papel.motivo;
    // The plain yes/no query must agree with the role for the same parameters.
    EXPECT_EQ(BancoDadosNestaMaquina(Params(c)), c.expectedCentral);
  }
  // Proves that the "sim" case was refused and logged, not read as a true value.
  EXPECT_NE(testing::LogDoDia().find("-Valor \"sim\" inválido em (Config.ini, INSTALACAO, Central)"),
            std::string::npos);
}

}  // namespace
}  // namespace velkor
