// VelkorServiceRDW: the service host executable.

#include <filesystem>
#include <iostream>
#include <stdexcept>

#include "service/control_client.h"
#include "common/config_ini.h"
#include "common/file_version.h"
#include "common/folders.h"
#include "common/process.h"
#include "common/utf8.h"
#include "data/instalacao.h"
#include "backup/verifica_backup.h"
#include "config/certificate_import.h"
#include "config/set.h"
#include "config/show.h"
#include "doctor/comando_log.h"
#include "doctor/doctor.h"
#include "service/comando_backup.h"
#include "service/comando_danfe.h"
#include "service/command_line.h"
#include "service/queue.h"
#include "service/service_catalog.h"
#include "service/service_host.h"
#include "service/status_view.h"
#include "service/systemd_units.h"
#include "session/instalacao_local.h"

namespace {

using velkor::CommandLine;

// Exit status of `ctl` when no host listens on the installation.
constexpr int kExitNoHost = 3;
// stop and pause wait for a running tick, which may be a long backup; status never waits.
constexpr int kStatusAnswerMs = 10 * 1000;
constexpr int kControlAnswerMs = 31 * 60 * 1000;

// Exit status of a command that needs an installation on a folder that is not one.
constexpr int kExitNotAnInstallation = 5;

// Refuses at once, before anything is logged or opened, when <exec-dir> is not an
// installation: a mistyped --exec-dir would otherwise start a host whose every tick fails.
bool RefusedWithoutInstallation(const std::string& command) {
  // An empty reason means the folder is an installation; any other text is printed as the reason.
  const std::string why = velkor::MotivoSemInstalacao();
  if (why.empty()) return false;
  const std::string folder = velkor::PastaExec();
  // The suggested command drops one trailing slash: "/srv/velkor/" is shown as "/srv/velkor",
  // while "/" alone is kept.
  std::cerr << "VelkorServiceRDW" << command << ": " << folder << " is not an installation (" << why
            << "); make one with `VelkorServiceRDW init --exec-dir "
            << folder.substr(0, folder.size() - (folder.size() > 1 && folder.back() == '/'))
            << "` or give the right --exec-dir\n";
  return true;
}

// What an installation needs before its services can do their work.
void PrintNextSteps(std::ostream& out) {
  out << "\nNext steps (each setting's name, place and default: `VelkorServiceRDW config show`):\n"
         "  1. Make sure the company exists as person 1 (the suite's desktop programs register\n"
         "     it): without it the NF-e download and the web API never run.\n"
         "  2. Outgoing mail, for backups, the monthly closing and notifications:\n"
         "     `VelkorServiceRDW config set mail.host=HOST mail.port=587 mail.security=starttls\n"
         "     mail.user=USER mail.sender=ADDRESS`, then `... config set mail.password -`.\n"
         "  3. The WhatsApp gateway: `VelkorServiceRDW config set whatsapp.api=whatsgw\n"
         "     whatsapp.number=NUMBER`, then `... config set whatsapp.token -`.\n"
         "  4. The daily backup: `VelkorServiceRDW config set backup.schedule \"daily 03:00\"`;\n"
         "     make one now and prove it: `VelkorServiceRDW backup now`, `backup list`,\n"
         "     `backup verify ARCHIVE`.\n"
         "  5. The company's digital certificate: `VelkorServiceRDW certificate import FILE.pfx`.\n"
         "  6. See what is still missing with `VelkorServiceRDW doctor`; then start the host\n"
         "     (`VelkorServiceRDW /INSTALL` under systemd) and follow it with\n"
         "     `VelkorServiceRDW log --follow`.\n";
}

// Creates the installation's databases and its Config.ini, and says what it did and what
// comes next.
int RunInit(bool demo) {
  try {
    for (const auto& file : velkor::CriaInstalacao(demo))
      std::cout << (file.criado ? "created  " : "kept     ") << file.caminho << "\n";
    // CriaConfigIniPadrao tells whether it wrote a new Config.ini; an existing one is listed as
    // kept.
    const bool configWritten = velkor::CriaConfigIniPadrao();
    std::cout << (configWritten ? "created  " : "kept     ") << velkor::CaminhoConfigIni() << "\n";
    PrintNextSteps(std::cout);
    return 0;
  } catch (const std::exception& e) {
    // Files already listed stay on stdout; the failure goes to stderr and init exits 1.
    std::cerr << "VelkorServiceRDW init: " << e.what() << "\n";
    return 1;
  }
}

// The host answers status with JSON; a person gets it as a table.
int PrintStatusAnswer(const std::string& answer, bool json) {
  std::string error;
  auto format = json ? velkor::StatusFormat::Json : velkor::StatusFormat::Table;
  // Exit 0 when the answer could be printed in the chosen format; an answer the printer rejects
  // gives 1 with its reason.
  if (velkor::PrintStatus(answer, format, std::cout, error)) return 0;
  std::cerr << "VelkorServiceRDW ctl: " << error << "\n";
  return 1;
}

int RunControl(const CommandLine& line) {
  // The service name is checked here before any socket is opened; an empty name goes to the host
  // unchecked.
  if (!line.service.empty() && !velkor::ServicoPeloNome(line.service)) {
    std::cerr << "VelkorServiceRDW ctl: unknown service '" << line.service << "'; the services are "
              << velkor::NomesDosServicos() << "\n";
    return 1;
  }
  std::string socket = velkor::CaminhoSocketControle();
  // A positive --wait first waits for the host for that many seconds, passed on as milliseconds.
  if (line.waitSeconds > 0) velkor::AguardaHostControle(socket, line.waitSeconds * 1000);
  // Only status gets the short ten-second wait; every other verb may take up to 31 minutes.
  int answerMs = line.verb == "status" ? kStatusAnswerMs : kControlAnswerMs;
  auto answer = velkor::EnviaPedidoControle(socket, line.ControlRequest(), answerMs);
  if (!answer) {
    std::error_code ec;
    // The socket's presence tells a host that stopped answering from none running; an error from
    // exists counts as absent.
    bool exists = std::filesystem::exists(socket, ec);
    std::cerr << "VelkorServiceRDW ctl: no service host is listening on " << socket
              << (exists ? " (it did not answer)" : " (the socket does not exist)") << "\n";
    return kExitNoHost;
  }
  // A reply starting with "error:" is shown as it is on stderr, and ctl exits 1.
  if (velkor::StartsWith(*answer, "error:")) {
    std::cerr << *answer << "\n";
    return 1;
  }
  // A status answer is JSON printed as a table unless --json was given; other verbs print the
  // reply text.
  if (line.verb == "status") return PrintStatusAnswer(*answer, line.json);
  std::cout << *answer << "\n";
  return 0;
}

// Exit status of `tick` when the tick ran and failed, and when a host or another tick works
// the queue.
constexpr int kExitTickFailed = 3;
// kExitTickFailed shares the value 3 with kExitNoHost; the two belong to different commands.
constexpr int kExitTickRefused = 4;

int RunTick(const CommandLine& line) {
  // Besides the services ServicoPeloNome knows, the name of ServicoEgg is accepted, case ignored,
  // and appended to the list in the error.
  if (!velkor::ServicoPeloNome(line.service) &&
      !velkor::SameTextIgnoringCase(line.service, velkor::ServicoEgg().nome)) {
    std::cerr << "VelkorServiceRDW tick: unknown service '" << line.service
              << "'; the services are " << velkor::NomesDosServicos() << ", "
              << velkor::ServicoEgg().nome << "\n";
    return 1;
  }
  // The name is checked before the installation, so a mistyped service is reported even on a
  // folder that is not one.
  if (RefusedWithoutInstallation(" tick")) return kExitNotAnInstallation;
  std::string error;
  using Outcome = velkor::ServiceHost::TickOutcome;
  std::string undone;
  Outcome outcome = velkor::ServiceHost::TickOnce(line.service, error, line.now, &undone);
  // Work left undone is reported whatever the outcome, even after a tick that ran.
  if (!undone.empty()) std::cerr << "VelkorServiceRDW tick: work left undone: " << undone << "\n";
  if (outcome == Outcome::Ran) return 0;
  std::cerr << "VelkorServiceRDW tick: " << error << "\n";
  if (outcome == Outcome::Failed) return kExitTickFailed;
  // Any outcome other than Ran, Failed and Refused exits 1.
  return outcome == Outcome::Refused ? kExitTickRefused : 1;
}

velkor::InstalacaoSystemd SystemdOptions(const CommandLine& line) {
  velkor::InstalacaoSystemd options;
  // root is replaced only when given, so an empty --root keeps InstalacaoSystemd's default.
  if (!line.root.empty()) options.root = line.root;
  options.silent = line.silent;
  options.runAsRoot = line.runAsRoot;
  return options;
}

int Run(const CommandLine& line) {
  // Of these actions, only tick, queue and the host are checked here for an installation.
  switch (line.action) {
    case CommandLine::Action::Version:
      std::cout << "VelkorServiceRDW " << velkor::VersaoEmExecucaoComPontos() << "\n";
      return 0;
    case CommandLine::Action::Help:
      std::cout << line.helpText;
      return 0;
    case CommandLine::Action::Init:
      return RunInit(line.demo);
    case CommandLine::Action::Install:
      return velkor::InstalaServicos(SystemdOptions(line), std::cout, std::cerr);
    case CommandLine::Action::Uninstall:
      return velkor::DesinstalaServicos(SystemdOptions(line), std::cout, std::cerr);
    case CommandLine::Action::Ctl:
      return RunControl(line);
    case CommandLine::Action::Tick:
      return RunTick(line);
    case CommandLine::Action::Queue:
      if (RefusedWithoutInstallation(" queue")) return kExitNotAnInstallation;
      return velkor::ComandoFila(line.all, std::cout, std::cerr);
    case CommandLine::Action::BackupVerify:
      return velkor::ComandoVerificaBackup(line.archive, std::cout);
    case CommandLine::Action::BackupNow:
      return velkor::ComandoBackupAgora(line.email, line.copy, std::cout, std::cerr);
    case CommandLine::Action::BackupList:
      return velkor::ComandoBackupLista(line.json, std::cout, std::cerr);
    case CommandLine::Action::BackupRestore:
      return velkor::ComandoBackupRestaura(line.archive, line.to, std::cout, std::cerr);
    case CommandLine::Action::Danfe:
      return velkor::ComandoDanfe(line.documents, line.out, std::cout, std::cerr);
    case CommandLine::Action::Doctor:
      return velkor::ComandoDoctor(line.json, std::cout);
    case CommandLine::Action::Log:
      // Designated initialisers must follow the order in which ComandoLog's options declare their
      // fields.
      return velkor::ComandoLog({.servico = line.service,
                                 .erros = line.errors,
                                 .desde = line.since,
                                 .seguir = line.follow,
                                 .data = line.date},
                                std::cout, std::cerr);
    case CommandLine::Action::ConfigShow:
      return velkor::ComandoConfigShow(line.json, std::cout, std::cerr);
    case CommandLine::Action::ConfigSet:
      return velkor::ComandoConfigSet(line.assignments, std::cin, std::cout, std::cerr);
    case CommandLine::Action::CertificateImport:
      return velkor::ComandoCertificateImport(line.certificate, line.passwordStdin, std::cin,
                                              std::cout, std::cerr);
    case CommandLine::Action::RunHost:
      if (RefusedWithoutInstallation("")) return kExitNotAnInstallation;
      // The host runs in this process, and its return becomes the exit status.
      return velkor::ServiceHost::RunProcess();
  }
  // Reached only for an action that no case names; it exits 0.
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    // Hardening comes before the command line is even parsed; if it fails, nothing runs and the
    // exit is 1.
    velkor::HardenProcess();
  } catch (const std::exception& e) {
    std::cerr << "VelkorServiceRDW: " << e.what() << "\n";
    return 1;
  }
  CommandLine line;
  try {
    // argv[0], the program's path, is left out.
    line = velkor::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::invalid_argument& e) {
    std::cerr << "VelkorServiceRDW: " << e.what() << "\nTry --help.\n";
    // Exit 2 marks a command line that could not be parsed, apart from the 1 of a failed command.
    return 2;
  }
  // The folder is set before any command runs, so every later PastaExec lookup, the installation
  // check included, uses it.
  if (!line.execDir.empty()) velkor::DefinePastaExec(line.execDir);
  try {
    return Run(line);
  } catch (const std::exception& e) {
    // Any other exception a command lets escape is reported under the program's name with exit 1.
    std::cerr << "VelkorServiceRDW: " << e.what() << "\n";
    return 1;
  }
}
