/*
 * Tests machine identity. The volume serial is eight hex digits taken from the filesystem holding
 * the executable folder, whatever drive letter is asked for. The host name matches the kernel's,
 * the IPv4 address is off the loopback, and internet access follows the presence of a default
 * route. CodigoEquipamento prefers the Config.ini code when it is valid and otherwise falls back
 * to the serial.
 */
#include "common/machine.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <regex>

#include "common/folders.h"
#include "support/temp_dir.h"
#include "support/todays_log.h"

namespace velkor {
namespace {

TEST(Machine, SerialVolumeIdentifiesTheFilesystemOfTheExecutableFolder) {
  testing::TempInstallation install;
  std::string serial = SerialVolume("C");
  EXPECT_TRUE(std::regex_match(serial, std::regex("[0-9A-F]{8}"))) << serial;
  EXPECT_EQ(SerialVolume("C"), serial) << "stable across calls";
  EXPECT_EQ(SerialVolume("D"), serial) << "the drive letter has no meaning here";

  // Another temporary folder on the same filesystem must give the same serial.
  testing::TempDir sameFilesystem;
  DefinePastaExec(sameFilesystem.Path());
  EXPECT_EQ(SerialVolume("C"), serial);

  // A folder that does not exist gives an empty serial.
  DefinePastaExec(install.Root() + "nao-existe/");
  EXPECT_EQ(SerialVolume("C"), "");
}

TEST(Machine, NomeMaquinaIsTheKernelsHostName) {
  std::string name = testing::ReadFileBytes("/proc/sys/kernel/hostname");
  // The kernel's file ends with a newline, which the name from NomeMaquina does not carry.
  if (!name.empty() && name.back() == '\n') name.pop_back();
  EXPECT_FALSE(NomeMaquina().empty());
  EXPECT_EQ(NomeMaquina(), name);
}

TEST(Machine, IPv4MaquinaIsADottedAddressOffTheLoopback) {
  std::string address = IPv4Maquina();
  if (address.empty()) GTEST_SKIP() << "no network interface with an IPv4 address";
  in_addr parsed{};
  ASSERT_EQ(inet_pton(AF_INET, address.c_str(), &parsed), 1) << address;
  EXPECT_NE(ntohl(parsed.s_addr) >> 24, 127u) << address;
}

TEST(Machine, ConexaoInternetAtivaFollowsTheDefaultRoute) {
  // awk skips the header line of the route table and exits 0 when some destination is 00000000,
  // the default route.
  bool hasDefaultRoute = testing::RunShell(
                             "awk 'NR > 1 && $2 == \"00000000\" { found = 1 } END { exit !found }' "
                             "/proc/net/route") == 0;
  EXPECT_EQ(ConexaoInternetAtiva(), hasDefaultRoute);
}

// The configured code is trimmed and used only if it fits PC_CODIGO and holds no blank or quote;
// otherwise the volume serial is used and an invalid-code line is logged.
TEST(CodigoEquipamento, TheConfiguredCodeReplacesTheVolumeSerialWhenTheColumnCanHoldIt) {
  testing::TempInstallation install;
  const std::string serial = SerialVolume("C");
  struct Case {
    std::string configured, expected;
  } cases[] = {{"", serial},
               {"CAIXA-02", "CAIXA-02"},
               {" pdv_1 ", "pdv_1"},
               {"NOVEDIGIT", serial},  // longer than PC_CODIGO holds
               {"pc 1", serial},
               {"pc'1", serial}};
  for (const Case& c : cases) {
    install.WriteConfigIni("[INSTALACAO]\nCodigoEquipamento=" + c.configured + "\n");
    EXPECT_EQ(CodigoEquipamento(), c.expected) << c.configured;
  }
  // The log is checked once after all cases, so at least one of the rejected codes must have
  // logged the message.
  EXPECT_NE(testing::LogDoDia().find("-Código do equipamento inválido (Config.ini, INSTALACAO, "
                                     "CodigoEquipamento)"),
            std::string::npos);
}

}  // namespace
}  // namespace velkor
