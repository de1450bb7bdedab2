// /INSTALL and /UNINSTALL of the real executable, written below a test root.

#include "service/systemd_units.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>

#include "service/service_catalog.h"
#include "support/temp_dir.h"

namespace velkor {
namespace {
namespace fs = std::filesystem;

// The exit status and captured output of one run of the executable.
struct ProcessRun {
  int status;
  std::string out, err;
};

class SystemdUnitsTest : public ::testing::Test {
 protected:
  // The root given by --root, below the test installation, under which the units go to
  // etc/systemd/system/.
  std::string Root() const { return install_.Root() + "root/"; }
  std::string UnitDir() const { return Root() + "etc/systemd/system/"; }
  std::string Unit(const std::string& name) const {
    return testing::ReadFileBytes(UnitDir() + name);
  }

  // Runs the real executable on the test installation. Arguments are pasted into the shell line
  // unquoted, so callers quote paths themselves; stdout and stderr go to separate files.
  ProcessRun RunExecutable(const std::string& arguments) const {
    std::string out = install_.Root() + "out.txt", err = install_.Root() + "err.txt";
    ProcessRun run;
    run.status = testing::RunShell(std::string(VELKOR_EXECUTABLE) + " --exec-dir '" +
                                   install_.ExecDir() + "' " + arguments + " > " + out + " 2> " +
                                   err);
    run.out = testing::ReadFileBytes(out);
    run.err = testing::ReadFileBytes(err);
    return run;
  }

  testing::TempInstallation install_;
};

// The value of every "Key=" line of a unit (the last one wins, as in systemd).
std::map<std::string, std::string> Settings(const std::string& unit) {
  std::map<std::string, std::string> settings;
  std::istringstream lines(unit);
  for (std::string line; std::getline(lines, line);) {
    std::size_t equals = line.find('=');
    // Comments, section headers and lines without "=" are skipped. The key ends at the first "=",
    // so a value keeps any later "=" it contains.
    if (!line.empty() && line[0] != '#' && line[0] != '[' && equals != std::string::npos)
      settings[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return settings;
}

std::vector<std::string> UnitNames() {
  // The host's own unit plus one per service the host runs.
  std::vector<std::string> names = {"VelkorServiceRDW.service"};
  for (const ServicoInfo& servico : ServicosDoHost()) names.push_back(servico.nome + ".service");
  return names;
}

TEST_F(SystemdUnitsTest, InstallWritesEightUnitsNamedByTheirDisplayNames) {
  // Upper-case slash switches; with /SILENT nothing goes to stdout.
  ProcessRun install = RunExecutable("/INSTALL /SILENT --root '" + Root() + "'");
  ASSERT_EQ(install.status, 0) << install.err;
  EXPECT_EQ(install.out, "");

  std::vector<std::string> written;
  for (const auto& entry : fs::directory_iterator(UnitDir()))
    written.push_back(entry.path().filename().string());
  // Both lists are sorted because directory order is unspecified; the folder must hold exactly
  // these names and no other file.
  std::sort(written.begin(), written.end());
  std::vector<std::string> expected = UnitNames();
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(written, expected);

  // Descriptions are display names with their accents, for example "Notificação".
  const std::map<std::string, std::string> descriptions = {
      {"VelkorServiceRDW", "Velkor - Serviço RDW"}, {"VelkorArquivo", "Velkor - Arquivo"},
      {"VelkorBackup", "Velkor - Backup"},          {"VelkorRegistro", "Velkor - Registro"},
      {"VelkorContabil", "Velkor - Contabil"},      {"VelkorNotificacao", "Velkor - Notificação"},
      {"VelkorWhatsapp", "Velkor - Whatsapp"},      {"VelkorDFe", "Velkor - DFe"},
  };
  for (const auto& [name, description] : descriptions)
    EXPECT_EQ(Settings(Unit(name + ".service"))["Description"], description) << name;
}

TEST_F(SystemdUnitsTest, TheHostRunsTheInstallationAndEachServiceGoesThroughCtl) {
  // Switches are also accepted lowercased and with a dash.
  ASSERT_EQ(RunExecutable("-install -silent --root '" + Root() + "'").status, 0);
  std::string ctl = std::string(VELKOR_EXECUTABLE) + " --exec-dir " + install_.ExecDir() + " ctl ";

  auto host = Settings(Unit("VelkorServiceRDW.service"));
  // The host's command is the executable on the installation alone, unquoted here because the test
  // path has no blank.
  EXPECT_EQ(host["ExecStart"], std::string(VELKOR_EXECUTABLE) + " --exec-dir " + install_.ExecDir());
  EXPECT_EQ(host["Restart"], "on-failure") << "which covers a watchdog's kill";
  EXPECT_EQ(host["Type"], "notify");
  EXPECT_EQ(host["NotifyAccess"], "main") << "gbak and zip say nothing to systemd";
  EXPECT_EQ(host["WatchdogSec"], "120s");
  EXPECT_EQ(host["KillSignal"], "SIGTERM");
  EXPECT_EQ(host["WantedBy"], "multi-user.target");

  for (const ServicoInfo& servico : ServicosDoHost()) {
    SCOPED_TRACE(servico.nome);
    auto unit = Settings(Unit(servico.nome + ".service"));
    // Each service unit is a oneshot that asks the running host, through ctl with --wait 60, to
    // start the service, and it stays active afterwards. The "-" before ExecStop makes systemd
    // ignore a failing stop.
    EXPECT_EQ(unit["ExecStart"], ctl + "--wait 60 start " + servico.nome);
    EXPECT_EQ(unit["ExecStop"], "-" + ctl + "stop " + servico.nome);
    EXPECT_EQ(unit["Type"], "oneshot");
    EXPECT_EQ(unit["RemainAfterExit"], "yes");
    // Binding each service to the host unit makes it start after the host, come up with it once
    // enabled, and stop when the host stops.
    EXPECT_EQ(unit["BindsTo"], "VelkorServiceRDW.service");
    EXPECT_EQ(unit["After"], "VelkorServiceRDW.service");
    EXPECT_EQ(unit["WantedBy"], "VelkorServiceRDW.service");
    EXPECT_EQ(unit["LimitCORE"], "0") << "ctl runs the executable too";
  }
  // No unit is written for a name outside the host's services.
  EXPECT_FALSE(fs::exists(UnitDir() + "VelkorEgg.service"));
}

TEST_F(SystemdUnitsTest, UninstallRemovesOnlyItsUnitsAndReinstallRewritesThem) {
  ASSERT_EQ(RunExecutable("/INSTALL /SILENT --root '" + Root() + "'").status, 0);
  // A foreign unit, which uninstall must keep, and a hand-edited unit, which reinstall must
  // overwrite.
  testing::WriteFileBytes(UnitDir() + "Other.service", "[Service]\nExecStart=/bin/true\n");
  testing::WriteFileBytes(UnitDir() + "VelkorBackup.service", "edited by hand\n");

  // Without /SILENT, the reinstall tells the user the units are not enabled.
  ProcessRun reinstall = RunExecutable("/Install --root '" + Root() + "'");
  ASSERT_EQ(reinstall.status, 0) << reinstall.err;
  EXPECT_NE(reinstall.out.find("not enabled"), std::string::npos) << reinstall.out;
  EXPECT_EQ(Settings(Unit("VelkorBackup.service"))["Description"], "Velkor - Backup");

  ProcessRun uninstall = RunExecutable("/UNINSTALL /SILENT --root '" + Root() + "'");
  ASSERT_EQ(uninstall.status, 0) << uninstall.err;
  EXPECT_EQ(uninstall.out, "");
  // Every unit of ours is gone while Other.service stays.
  for (const std::string& name : UnitNames()) EXPECT_FALSE(fs::exists(UnitDir() + name)) << name;
  EXPECT_TRUE(fs::exists(UnitDir() + "Other.service"));

  // Uninstalling again with nothing to remove still succeeds and says so.
  ProcessRun again = RunExecutable("/UNINSTALL --root '" + Root() + "'");
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.out.find("No systemd unit"), std::string::npos) << again.out;
}

TEST_F(SystemdUnitsTest, AFolderThatCannotBeWrittenFailsWithAMessage) {
  // A regular file where the etc folder should be, so the unit folder cannot be created.
  testing::WriteFileBytes(Root() + "etc", "a file where the folder should be");
  ProcessRun install = RunExecutable("/INSTALL /SILENT --root '" + Root() + "'");
  // Failure exits with 1, with the message on stderr and nothing on stdout.
  EXPECT_EQ(install.status, 1);
  EXPECT_EQ(install.out, "");
  EXPECT_NE(install.err.find("cannot write"), std::string::npos) << install.err;
}

// Paths with blanks, quotes and "%" must reach the host as they are: quoted, escaped and
// with specifiers doubled.
TEST(SystemdUnits, ExecLinesQuoteAndEscapeTheirWords) {
  // The installation path has a blank, double quotes and "%". The word is wrapped in double
  // quotes, inner quotes get a backslash, and "%" is doubled so systemd does not read it as a
  // specifier.
  auto units = UnidadesSystemd("/opt/velkor/VelkorServiceRDW", "/srv/my \"velkor\" 100%/Exec/", {});
  ASSERT_EQ(units.size(), 8u);
  auto host = Settings(units[0].texto);
  EXPECT_EQ(host["ExecStart"],
            "/opt/velkor/VelkorServiceRDW --exec-dir \"/srv/my \\\"velkor\\\" 100%%/Exec/\"");
  // An empty account writes no User= line. A named one puts User= on the service units too, as
  // units[3] shows; units[0] is the host's.
  EXPECT_EQ(host.count("User"), 0u);
  EXPECT_EQ(Settings(UnidadesSystemd("/x", "/y/", {"velkor", "/y", true})[3].texto)["User"],
            "velkor");
}

// Every value of a setting that may be given more than once, in order.
std::vector<std::string> AllValues(const std::string& unit, const std::string& key) {
  // Unlike Settings, which keeps the last value, this keeps every line starting with the key and
  // "=".
  std::vector<std::string> values;
  std::istringstream lines(unit);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind(key + "=", 0) == 0) values.push_back(line.substr(key.size() + 1));
  return values;
}

// The hardening keeps writable what the host writes: the installation (also below a
// folder ProtectSystem=full makes read-only) and the documents, which decide whether the
// homes may become read-only.
TEST(SystemdUnits, TheHostUnitIsHardenedAroundTheFoldersItWrites) {
  const ContaDoHost dedicada = {"velkor", "", true};
  const ContaDoHost ana = {"ana", "/home/ana", false};
  const ContaDoHost root = {"", "/root", false};
  struct Case {
    std::string execDir;
    ContaDoHost conta;
    std::vector<std::string> readWrite;
    std::string protectHome;
    std::string environment = {};
  };
  // "/usr/local/velkor 100%/Exec/" lies below /usr, which ProtectSystem=full makes read-only, so
  // it and its sibling Base get ReadWritePaths. Each path is prefixed with "-" so a missing folder
  // is ignored, and is quoted with "%" doubled. /etc is read-only too, while "/usrx" is not below
  // /usr and needs none.
  const std::vector<Case> cases = {
      {"/opt/velkor/Exec/", dedicada, {}, "read-only", "HOME=/opt/velkor/Exec"},
      {"/srv/velkor/Exec/", {"ana", "/srv/ana", false}, {}, "read-only"},
      {"/home/ana/velkor/Exec/", dedicada, {}, "", "HOME=/home/ana/velkor/Exec"},  // below /home
      {"/opt/velkor/Exec/", ana, {}, ""},  // the documents are
      {"/opt/velkor/Exec/", root, {}, ""},
      {"/opt/velkor/Exec/", {"1234", "", false}, {}, ""},  // documents nobody knows where
      {"/usr/local/velkor 100%/Exec/",
       dedicada,
       {"\"-/usr/local/velkor 100%%/Exec\"", "\"-/usr/local/velkor 100%%/Base\""},
       "read-only",
       "\"HOME=/usr/local/velkor 100%%/Exec\""},
      {"/etc/velkor/Exec/",
       dedicada,
       {"-/etc/velkor/Exec", "-/etc/velkor/Base"},
       "read-only",
       "HOME=/etc/velkor/Exec"},
      {"/usrx/velkor/Exec/", dedicada, {}, "read-only", "HOME=/usrx/velkor/Exec"},  // not /usr
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.execDir + " " + c.conta.user);
    std::string unit = UnidadesSystemd("/opt/velkor/VelkorServiceRDW", c.execDir, c.conta)[0].texto;
    auto host = Settings(unit);
    for (const auto& [key, value] : std::map<std::string, std::string>{
             {"UMask", "0027"},
             {"LimitCORE", "0"},
             {"NoNewPrivileges", "yes"},
             {"PrivateTmp", "yes"},
             {"BindPaths", "-/tmp/firebird"},
             {"PrivateDevices", "yes"},
             {"PrivateMounts", "yes"},
             {"ProtectSystem", "full"},
             {"ProtectKernelTunables", "yes"},
             {"ProtectKernelModules", "yes"},
             {"ProtectControlGroups", "yes"},
             {"RestrictSUIDSGID", "yes"},
             {"LockPersonality", "yes"},
             {"RestrictNamespaces", "yes"},
             {"SystemCallArchitectures", "native"},
         })
      EXPECT_EQ(host[key], value) << key;
    EXPECT_EQ(host.count("ProtectProc"), 0u) << "the host looks at other users' processes";
    EXPECT_EQ(AllValues(unit, "ReadWritePaths"), c.readWrite);
    // ProtectHome=read-only appears only when both the Exec folder and the account's folder lie
    // outside /home and /root. For a non-dedicated account, that folder must also be known. HOME
    // is set only for a dedicated account, to the Exec folder without its slash.
    EXPECT_EQ(host["ProtectHome"], c.protectHome);
    // CapabilityBoundingSet appears only when a user is named, never for root's empty user;
    // RemoveIPC appears only for a dedicated account.
    EXPECT_EQ(host.count("CapabilityBoundingSet"), c.conta.user.empty() ? 0u : 1u);
    EXPECT_EQ(host["RemoveIPC"], c.conta.dedicated ? "yes" : "");
    EXPECT_EQ(host["Environment"], c.environment);
  }
}

// A root-owned installation runs as the system user velkor, any other as its owner, and
// root only when asked for. Below another root no user is made and nothing changes owner.
TEST_F(SystemdUnitsTest, TheInstallationsOwnerOrTheSystemUserRunsTheHost) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the installation to another user";
  const bool velkorExisted = getpwnam("velkor") != nullptr;
  // HOME is written without the trailing slash that ExecDir carries.
  const std::string execDir = install_.ExecDir().substr(0, install_.ExecDir().size() - 1);
  struct Case {
    uid_t owner;
    std::string switches, user, home;
  };
  // Owned by root, the host runs as velkor with HOME at the installation. Owned by uid 65534, it
  // runs as that uid's account with no HOME. Either spelling of the root switch drops User=
  // altogether.
  const std::vector<Case> cases = {
      {0, "", "velkor", "HOME=" + execDir},
      {0, "/RUN-AS-ROOT", "", ""},
      {65534, "", getpwuid(65534)->pw_name, ""},
      {65534, "--run-as-root", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.owner) + " " + c.switches);
    // Gives the installation folder to the case's owner, with group root, before each install.
    ASSERT_EQ(chown(install_.ExecDir().c_str(), c.owner, 0), 0);
    ProcessRun run = RunExecutable("/INSTALL /SILENT " + c.switches + " --root '" + Root() + "'");
    ASSERT_EQ(run.status, 0) << run.err;
    auto host = Settings(Unit("VelkorServiceRDW.service"));
    EXPECT_EQ(host["User"], c.user);
    EXPECT_EQ(host["Environment"], c.home);
    for (const ServicoInfo& servico : ServicosDoHost())
      EXPECT_EQ(Settings(Unit(servico.nome + ".service"))["User"], c.user) << servico.nome;
    struct stat info {};
    ASSERT_EQ(stat(install_.ExecDir().c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, c.owner) << "nothing changes owner below another root";
  }
  EXPECT_EQ(getpwnam("velkor") != nullptr, velkorExisted) << "no user is made below another root";
}

// systemd's own reading of the units, where the tool works in this environment.
TEST_F(SystemdUnitsTest, SystemdAcceptsTheUnits) {
  std::string probe = install_.Root() + "probe/Probe.service";
  testing::WriteFileBytes(probe, "[Unit]\nDescription=probe\n[Service]\nExecStart=/bin/true\n");
  // A trivial unit first shows whether systemd-analyze verify works here at all, so the real check
  // is skipped rather than failed where it does not.
  if (testing::RunShell("systemd-analyze verify --man=no '" + probe + "' > /dev/null 2>&1") != 0)
    GTEST_SKIP() << "systemd-analyze verify is not available or does not work here";

  // Verifies every unit in a folder from inside it, requiring a zero exit and no report at all,
  // warnings included.
  auto verify = [&](const std::string& folder) {
    std::string out = install_.Root() + "verify.txt";
    int status = testing::RunShell(
        "cd '" + folder + "' && systemd-analyze verify --man=no ./*.service > '" + out + "' 2>&1");
    EXPECT_EQ(status, 0) << folder;
    EXPECT_EQ(testing::ReadFileBytes(out), "") << "systemd-analyze reported problems in " << folder;
  };

  // An installation folder with a blank and "%" exercises the quoting.
  std::string execDir = install_.Root() + "Velkor 100%/Exec/";
  fs::create_directories(execDir);
  // The same folder is written twice, as the owner's units and as root's units, and verified after
  // each install.
  for (const char* switches : {"", "--run-as-root"}) {
    ASSERT_EQ(testing::RunShell(std::string(VELKOR_EXECUTABLE) + " --exec-dir '" + execDir +
                                "' /INSTALL /SILENT " + switches + " --root '" + Root() + "'"),
              0);
    verify(UnitDir());
  }

  // Accounts and folders the machine may not have: read-write paths below /usr, another user.
  const std::vector<std::pair<std::string, ContaDoHost>> others = {
      {"/usr/local/velkor 100%/Exec/", {"velkor", "", true}},
      {"/srv/velkor/Exec/", {"ana", "/srv/ana", false}},
  };
  for (std::size_t i = 0; i < others.size(); ++i) {
    std::string folder = install_.Root() + "units" + std::to_string(i) + "/";
    for (const UnidadeSystemd& unit :
         UnidadesSystemd(VELKOR_EXECUTABLE, others[i].first, others[i].second))
      testing::WriteFileBytes(folder + unit.nome, unit.texto);
    verify(folder);
  }
}

}  // namespace
}  // namespace velkor
