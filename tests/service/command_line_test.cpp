/*
 * Checks how the executable reads its arguments: NormaliseSwitches turns "/X", "-X" and "--X" in
 * any case into lowercase "--x" while leaving the value after a switch alone, and ParseCommandLine
 * maps the normalised words to a CommandLine action with its fields, throwing invalid_argument on
 * anything it does not accept. Table tests cover each action and the refused forms. The last tests
 * run the built executable through a shell and check its version line, its help, per-command help
 * and its exit statuses.
 */
#include "service/command_line.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "service/service_catalog.h"
#include "support/temp_dir.h"

namespace velkor {
namespace {

TEST(CommandLine, SwitchWordsIgnoreCaseAndPrefix) {
  // "/opt/x" follows "--exec-dir", so it passes through as a value even though it starts with a
  // slash.
  EXPECT_EQ(NormaliseSwitches({"/VERSION", "-Version", "--version", "--exec-dir", "/opt/x"}),
            (std::vector<std::string>{"--version", "--version", "--version", "--exec-dir",
                                      "/opt/x"}));
  EXPECT_EQ(ParseCommandLine({"/Version"}).action, CommandLine::Action::Version);
  EXPECT_EQ(ParseCommandLine({"-HELP"}).action, CommandLine::Action::Help);
  // Only the switch word is normalised; the path after it keeps its capital letters.
  CommandLine line = ParseCommandLine({"/EXEC-DIR", "/opt/velkor/Exec", "--version"});
  EXPECT_EQ(line.execDir, "/opt/velkor/Exec");
}

TEST(CommandLine, TheValueOfASwitchIsNeverTakenForASwitch) {
  // "/ROOT" becomes "--root" but the "/root" after it is its value; in "--root=/Silent" the value
  // after "=" is left as written, and "/all" counts as a switch again.
  EXPECT_EQ(NormaliseSwitches({"--exec-dir", "/demo", "/ROOT", "/root", "--root=/Silent", "/all"}),
            (std::vector<std::string>{"--exec-dir", "/demo", "--root", "/root", "--root=/Silent",
                                      "--all"}));
  // "init" comes after the value of --exec-dir, and "/demo" was that value, so demo stays false.
  CommandLine line = ParseCommandLine({"--exec-dir", "/demo", "init"});
  EXPECT_EQ(line.execDir, "/demo");
  EXPECT_FALSE(line.demo);
  // The "=" form carries the value too, with its case kept.
  EXPECT_EQ(ParseCommandLine({"/EXEC-DIR=/Opt/Velkor", "queue"}).execDir, "/Opt/Velkor");
}

TEST(CommandLine, CommandsParse) {
  using Action = CommandLine::Action;
  struct Case {
    std::vector<std::string> args;
    Action action;
    // For ctl the expected text is what ControlRequest() builds; for every other action it is
    // compared with line.service.
    std::string request;  // ctl: the line sent; tick: the service
    std::string root = {};
    bool silent = false, all = false;
    int wait = 0;
    bool json = false;
    bool runAsRoot = false;
  };
  // Fields after request are positional, so a row sets root, silent, all, wait, json and runAsRoot
  // in that order. Ctl rows show the verb lowercased and the service name kept as typed; "--wait
  // 60" may come before the verb.
  const std::vector<Case> cases = {
      {{}, Action::RunHost, ""},
      {{"--exec-dir", "/opt/velkor/Exec"}, Action::RunHost, ""},
      {{"/INSTALL"}, Action::Install, ""},
      {{"/install", "/SILENT", "--root", "/root"}, Action::Install, "", "/root", true},
      {{"/INSTALL", "/RUN-AS-ROOT"}, Action::Install, "", "", false, false, 0, false, true},
      {{"-Uninstall", "--Silent"}, Action::Uninstall, "", "", true},
      {{"--UNINSTALL", "/Root", "/tmp/x"}, Action::Uninstall, "", "/tmp/x"},
      {{"init", "--demo"}, Action::Init, ""},
      {{"ctl", "STATUS"}, Action::Ctl, "status"},
      {{"ctl", "stop", "velkorbackup"}, Action::Ctl, "stop velkorbackup"},
      {{"Ctl", "Pause", "VelkorNotificacao", "--exec-dir", "/x"}, Action::Ctl,
       "pause VelkorNotificacao"},
      {{"ctl", "stop", "Nada"}, Action::Ctl, "stop Nada"},  // the host answers for its services
      {{"ctl", "--wait", "60", "start", "VelkorDFe"}, Action::Ctl, "start VelkorDFe", "", false,
       false, 60},
      {{"ctl", "continue"}, Action::Ctl, "continue"},
      {{"ctl", "status", "--json"}, Action::Ctl, "status", "", false, false, 0, true},
      {{"ctl", "STATUS", "/JSON", "VelkorBackup"}, Action::Ctl, "status VelkorBackup", "", false,
       false, 0, true},
      {{"tick", "VelkorWhatsapp"}, Action::Tick, "VelkorWhatsapp"},
      {{"tick", "VelkorEgg"}, Action::Tick, "VelkorEgg"},
      {{"queue"}, Action::Queue, ""},
      {{"QUEUE", "/ALL"}, Action::Queue, "", "", false, true},
      {{"doctor"}, Action::Doctor, ""},
      {{"Doctor", "/JSON", "--exec-dir", "/x"}, Action::Doctor, "", "", false, false, 0, true},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const auto& arg : c.args) joined += arg + " ";
    SCOPED_TRACE(joined);
    CommandLine line = ParseCommandLine(c.args);
    EXPECT_EQ(line.action, c.action);
    // Only ctl joins verb and service into one request line, so the other actions are checked
    // through the service field.
    EXPECT_EQ(c.action == Action::Ctl ? line.ControlRequest() : line.service, c.request);
    EXPECT_EQ(line.root, c.root);
    EXPECT_EQ(line.silent, c.silent);
    EXPECT_EQ(line.all, c.all);
    EXPECT_EQ(line.waitSeconds, c.wait);
    EXPECT_EQ(line.json, c.json);
    EXPECT_EQ(line.runAsRoot, c.runAsRoot);
  }
}

TEST(CommandLine, UnknownWordsAreRefused) {
  // Refused: unknown words, a switch with no value, two actions at once, install switches without
  // /INSTALL, --run-as-root outside install, --json where the command has none, extra or missing
  // arguments, and a --wait that is negative or not a number.
  const std::vector<std::vector<std::string>> refused = {
      {"--bogus"},
      {"frobnicate"},
      {"--exec-dir"},
      {"/INSTALL", "/UNINSTALL"},
      {"/SILENT"},
      {"--root", "/x"},
      {"/INSTALL", "queue"},
      {"/INSTALL", "--root"},
      {"--run-as-root"},
      {"/UNINSTALL", "--run-as-root"},
      {"ctl"},
      {"ctl", "restart"},
      {"ctl", "stop", "VelkorBackup", "extra"},
      {"ctl", "stop", "VelkorBackup", "--json"},
      {"queue", "--json"},
      {"ctl", "--wait", "-1", "status"},
      {"ctl", "--wait", "soon", "status"},
      {"tick"},
      {"queue", "extra"},
      {"init", "--all"},
      {"backup"},
      {"backup", "verify"},
      {"backup", "verify", "a.zip", "b.zip"},
      {"backup", "erase", "a.zip"},
      {"doctor", "extra"},
      {"doctor", "--all"},
  };
  for (const auto& args : refused) {
    std::string joined;
    for (const auto& arg : args) joined += arg + " ";
    EXPECT_THROW(ParseCommandLine(args), std::invalid_argument) << joined;
  }
}

TEST(CommandLine, BackupVerifyTakesTheArchive) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"backup", "verify", "/b/Segunda.zip"},
        {"BACKUP", "Verify", "/b/Segunda.zip", "--exec-dir", "/x"}}) {
    // The archive path comes through unchanged, and a trailing --exec-dir does not become a second
    // archive.
    CommandLine line = ParseCommandLine(args);
    EXPECT_EQ(line.action, CommandLine::Action::BackupVerify);
    EXPECT_EQ(line.archive, "/b/Segunda.zip");
  }
}

TEST(CommandLine, TheHelpNamesEveryCommandAndSwitch) {
  CommandLine line = ParseCommandLine({"--help"});
  ASSERT_EQ(line.action, CommandLine::Action::Help);
  for (const char* word : {"init",
                           "ctl",
                           "tick",
                           "queue",
                           "--install",
                           "--uninstall",
                           "--silent",
                           "--root",
                           "--run-as-root",
                           "--wait",
                           "--json",
                           "--all",
                           "--demo",
                           "--exec-dir",
                           "--version",
                           "start, stop, pause, continue or status",
                           "VelkorServiceRDW.sock",
                           "backup",
                           "verify",
                           "OK or FAILED",
                           "doctor",
                           "OK, WARN or"})
    EXPECT_NE(line.helpText.find(word), std::string::npos) << word;
  // The service names are read from ServicosDoHost, so the help must name each service the host
  // lists.
  for (const ServicoInfo& servico : ServicosDoHost())
    EXPECT_NE(line.helpText.find(servico.nome), std::string::npos) << servico.nome;
}

TEST(CommandLine, TheExecutablePrintsItsVersionAndHelp) {
  testing::TempDir dir;
  std::string out = dir / "out.txt";
  // The version line is the program name and the four numbers from the build's version macros,
  // ending in one newline.
  ASSERT_EQ(testing::RunShell(std::string(VELKOR_EXECUTABLE) + " --version > " + out), 0);
  EXPECT_EQ(testing::ReadFileBytes(out),
            "VelkorServiceRDW " + std::to_string(VELKOR_VERSION_MAJOR) + "." +
                std::to_string(VELKOR_VERSION_MINOR) + "." +
                std::to_string(VELKOR_VERSION_PATCH) + "." +
                std::to_string(VELKOR_VERSION_TWEAK) + "\n");
  ASSERT_EQ(testing::RunShell(std::string(VELKOR_EXECUTABLE) + " /HELP > " + out), 0);
  EXPECT_NE(testing::ReadFileBytes(out).find("--exec-dir"), std::string::npos);
  // An unknown switch makes the executable exit with status 2, with its complaint on stderr.
  EXPECT_EQ(testing::RunShell(std::string(VELKOR_EXECUTABLE) + " --nonsense 2> " + out), 2);
}

// A support technician has the executable and its help: each command's help is its own,
// with its arguments, its exit status and an example.
TEST(CommandLine, EachCommandHasItsOwnHelp) {
  struct Caso {
    std::string args, mentions;
    // The example text is only the start of the line, so each help may add its own arguments after
    // it.
    std::string example;  // how the example line starts
  };
  // The "help <command>" form, in any case and after --exec-dir, must give the same per-command
  // help as "<command> --help".
  const Caso casos[] = {
      {"ctl --help", "--wait", "Example: VelkorServiceRDW ctl "},
      {"tick --help", "VelkorEgg", "Example: VelkorServiceRDW tick "},
      {"queue --help", "--all", "Example: VelkorServiceRDW queue"},
      {"backup verify --help", "archive", "Example: VelkorServiceRDW backup verify "},
      {"doctor --help", "--json", "Example: VelkorServiceRDW doctor"},
      {"danfe --help", "--out", "Example: VelkorServiceRDW danfe "},
      {"init --help", "--demo", "Example: VelkorServiceRDW init "},
      {"log --help", "--since", "Example: VelkorServiceRDW log "},
      {"/INSTALL --help", "--run-as-root", "Example: sudo VelkorServiceRDW /INSTALL "},
      {"help backup verify", "archive", "Example: VelkorServiceRDW backup verify "},
      {"HELP log", "--follow", "Example: VelkorServiceRDW log "},
      {"--exec-dir /x help tick", "VelkorEgg", "Example: VelkorServiceRDW tick "},
  };
  testing::TempDir dir;
  const std::string out = dir / "out.txt";
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.args);
    ASSERT_EQ(
        testing::RunShell(std::string(VELKOR_EXECUTABLE) + " " + caso.args + " > " + out + " 2>&1"),
        0);
    const std::string help = testing::ReadFileBytes(out);
    EXPECT_NE(help.find(caso.mentions), std::string::npos) << help;
    EXPECT_NE(help.find(caso.example), std::string::npos) << help;
    // "xit status" matches whether the help writes "Exit status" or "exit status".
    EXPECT_NE(help.find("xit status"), std::string::npos) << help;
    // Not the program's whole help: no other command's description.
    EXPECT_EQ(help.find("Send a control request") != std::string::npos,
              caso.args.starts_with("ctl"))
        << help;
  }
}

// A mistyped service name is answered with the names that exist.
TEST(CommandLine, AnUnknownServiceListsTheValidOnes) {
  testing::TempDir dir;
  const std::string out = dir / "out.txt";
  // Each command that takes a service name must exit with status 1 on a name the host does not
  // have; --exec-dir points at the empty temporary folder.
  for (const std::string args : {"ctl pause whatsapp", "tick Backup", "log --service Fiscal"}) {
    SCOPED_TRACE(args);
    EXPECT_EQ(testing::RunShell(std::string(VELKOR_EXECUTABLE) + " " + args + " --exec-dir " +
                                dir.Path() + " > " + out + " 2>&1"),
              1);
    const std::string said = testing::ReadFileBytes(out);
    EXPECT_NE(said.find("unknown service '"), std::string::npos) << said;
    // The message must hold the exact list NomesDosServicos builds, so its wording and order come
    // from one place.
    EXPECT_NE(said.find("the services are " + NomesDosServicos()), std::string::npos) << said;
  }
}

}  // namespace
}  // namespace velkor
