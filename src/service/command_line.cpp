/*
 * Turns the program's arguments into a CommandLine in three passes. NormaliseSwitches rewrites
 * each known switch, however it is spelt (/INSTALL, -Root=x, --json), to its lower-case -- form
 * and leaves values and other words alone. HelpWordAsSwitch turns a leading help word into --help.
 * CLI11 then parses with the tree built by Parser, whose options and flags write straight into the
 * CommandLine fields. The parsed tree gives the action once the install switches and the ctl and
 * --now combinations are checked. A malformed line ends as std::invalid_argument, and help ends as
 * Action::Help with its text.
 */
#include "service/command_line.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <stdexcept>

#include "common/utf8.h"
#include "config/help.h"
#include "service/service_catalog.h"  // names in the help text

namespace velkor {
namespace {

// Every switch word that NormaliseSwitches may rewrite. A word not listed here, such as a command
// name or a path like /opt/velkor, passes unchanged. The list spans the switches of all commands,
// so "/json" becomes "--json" whichever command follows, and "/help" becomes "--help".
const std::vector<std::string> kSwitches = {
    "help", "version", "exec-dir",    "demo",    "install", "uninstall",      "silent", "root",
    "wait", "all",     "json",        "run-as-root", "service", "errors",     "since",  "follow",
    "date", "password-stdin", "now",  "email",   "copy",    "to",     "out"};
// Switches whose value is the next argument (unless given as --switch=value).
const std::vector<std::string> kValueSwitches = {"exec-dir", "root",  "wait", "service",
                                                 "since",    "date",  "to",   "out"};
// The ctl verbs. CLI11 takes any word as the verb, and ParseCommandLine checks it against this
// list after lower-casing it.
const std::vector<std::string> kControlVerbs = {"start", "stop", "pause", "continue", "status"};

bool Contains(const std::vector<std::string>& list, const std::string& word) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

// The switch word of a known switch in lower case, with its "=value" as given ("install",
// "root=/Velkor"); empty for anything else.
std::string SwitchWord(const std::string& arg) {
  // The "--" prefix is tested before "-", because testing "-" first would strip one character of
  // "--install" and leave "-install", which is not a switch name.
  std::size_t skip = 0;
  if (StartsWith(arg, "--"))
    skip = 2;
  else if (StartsWith(arg, "-") || StartsWith(arg, "/"))
    skip = 1;
  else
    return {};
  std::string word = arg.substr(skip);
  // Only the part before the first = is the name; without =, substr with npos takes the whole
  // word. For example, "/Root=/Velkor" gives "root=/Velkor", "-SILENT" gives "silent" and "/tmp"
  // gives "".
  std::size_t equals = word.find('=');
  std::string name = LowerCase(word.substr(0, equals));
  if (!Contains(kSwitches, name)) return {};
  // The value after = keeps its case; only the name is lower-cased.
  return equals == std::string::npos ? name : name + word.substr(equals);
}

// What every command's help ends with.
const std::string kExecDirNote =
    "\n--exec-dir DIR, anywhere on the line, chooses the installation (default:\n"
    "$VELKOR_EXEC_DIR, else the executable's folder). A malformed command line ends with\n"
    "exit status 2; a folder that is not an installation (no folder, no database) with\n"
    "exit status 5 where a command needs one.\n";

// /INSTALL and /UNINSTALL are switches of the program, not commands: their help is its own.
const std::string kInstallHelp =
    "Usage: VelkorServiceRDW /INSTALL [/SILENT] [--run-as-root] [--root DIR] [--exec-dir DIR]\n"
    "       VelkorServiceRDW /UNINSTALL [/SILENT] [--root DIR] [--exec-dir DIR]\n"
    "\n"
    "/INSTALL writes the systemd units VelkorServiceRDW.service (the host, started at boot)\n"
    "and one unit per service (started and stopped through `ctl`) to\n"
    "<root>/etc/systemd/system/; on the system's own root with systemd running it reloads\n"
    "systemd and enables them (they start at the next boot or with `systemctl start\n"
    "VelkorServiceRDW`). The host runs as the owner of <exec-dir>; when root owns it, as the\n"
    "system user velkor, which is created when missing and given <exec-dir> and\n"
    "<exec-dir>/../Base/. /UNINSTALL stops and disables the units, then removes their files.\n"
    "\n"
    "  /SILENT        no confirmation text (errors still go to stderr)\n"
    "  --run-as-root  with /INSTALL: the host runs as root (not advised)\n"
    "  --root DIR     write below DIR instead of /; systemd is left alone (only the unit's\n"
    "                 User= is written)\n"
    "\n"
    "Exit status: 0 done, 1 failed (the reason on stderr), 2 malformed command line.\n"
    "Example: sudo VelkorServiceRDW /INSTALL --exec-dir /opt/velkor/Exec\n";

// Holds the CLI11 tree and a pointer to each leaf command, so ActionOf can ask which one parsed.
// The options bind by reference into the CommandLine given to the constructor, which must outlive
// the parse.
struct Parser {
  CLI::App app{"", "VelkorServiceRDW"};
  // These three have no CommandLine field; CheckInstallSwitches and ActionOf read them from the
  // parser.
  bool version = false, install = false, uninstall = false;
  CLI::App* init = nullptr;
  CLI::App* ctl = nullptr;
  CLI::App* tick = nullptr;
  CLI::App* queue = nullptr;
  CLI::App* backup = nullptr;
  CLI::App* verify = nullptr;
  CLI::App* backupNow = nullptr;
  CLI::App* backupList = nullptr;
  CLI::App* backupRestore = nullptr;
  CLI::App* danfe = nullptr;
  CLI::App* doctor = nullptr;
  CLI::App* log = nullptr;
  CLI::App* configShow = nullptr;
  CLI::App* configSet = nullptr;
  CLI::App* certificateImport = nullptr;

  void AddConfigCommands(CommandLine& line);

  // The root app's own options come first, then its settings, then each command with its options,
  // its checks and its footer.
  explicit Parser(CommandLine& line) {
    app.description(
        "VelkorServiceRDW: background service host of the commercial-management suite.\n"
        "Hosts the services VelkorArquivo, VelkorBackup, VelkorRegistro, VelkorContabil,\n"
        "VelkorNotificacao, VelkorWhatsapp and VelkorDFe, which share their work queue\n"
        "through the suite's Firebird database, and traces all their work in the daily log\n"
        "<exec-dir>/Log/VelkorServiceRDW<yyyyMMdd>.log.\n"
        "Without a command the program runs as the service process (what systemd starts):\n"
        "it starts the seven services, answers control requests on the socket\n"
        "<exec-dir>/VelkorServiceRDW.sock and runs until SIGTERM or SIGINT (exit status 0;\n"
        "75 when it ends to restart with a replaced executable; 5 at once when <exec-dir> is\n"
        "not an installation). `VelkorServiceRDW COMMAND --help` or `VelkorServiceRDW help\n"
        "COMMAND` tells one command's arguments, exit status and an example.");
    // Defined on the root app only. fallthrough lets it stand after a command word too, as the
    // note in every command's help says.
    app.add_option("--exec-dir", line.execDir,
                   "Folder used as the executable's folder (Config.ini, Log/, Temp/, the\n"
                   "control socket; the databases are in <exec-dir>/../Base/). Default:\n"
                   "$VELKOR_EXEC_DIR, else the folder of the executable.");
    app.add_flag("--version", version, "Print the version and exit.");
    // After NormaliseSwitches, /INSTALL, -install and --install all reach this flag.
    app.add_flag("--install", install,
                 "/INSTALL: write the systemd units VelkorServiceRDW.service (the host,\n"
                 "started at boot) and one unit per service (started and stopped through\n"
                 "`ctl`) to <root>/etc/systemd/system/; on the system's own root with systemd\n"
                 "running, reload systemd and enable them (they start at the next boot or\n"
                 "with `systemctl start VelkorServiceRDW`). The host runs as the owner of\n"
                 "<exec-dir>; when root owns it, as the system user velkor, which is created\n"
                 "when missing and given <exec-dir> and <exec-dir>/../Base/ (with --root only\n"
                 "the unit's User= is written).");
    app.add_flag("--uninstall", uninstall,
                 "/UNINSTALL: on the system's own root with systemd running, stop and disable\n"
                 "the units; then remove the unit files.");
    app.add_flag("--silent", line.silent,
                 "/SILENT, with /INSTALL or /UNINSTALL: no confirmation text (errors are still\n"
                 "written to stderr).");
    app.add_flag("--run-as-root", line.runAsRoot,
                 "With /INSTALL: run the host as root instead (not advised: it reads paths\n"
                 "from the database and talks to the network).");
    // --root and --silent fill CommandLine even without /INSTALL; CheckInstallSwitches rejects
    // that combination after the parse.
    app.add_option("--root", line.root,
                   "With /INSTALL or /UNINSTALL: write below this folder instead of /; systemd\n"
                   "is then left alone (nothing is reloaded or enabled).");
    // Set before any add_subcommand, because CLI11 subcommands copy these settings from their
    // parent when they are created. A switch that a command does not know is handed up to the root
    // app.
    app.fallthrough();  // switches of the program may follow the command word
    // Command names match in any case; NormaliseSwitches has already dealt with the case of
    // switches.
    app.ignore_case();  // "QUEUE" and "Ctl" as well as "queue" and "ctl"
    // Zero or one command. With none, ActionOf returns RunHost, the service process.
    app.require_subcommand(0, 1);

    init = app.add_subcommand(
        "init",
        "Create a new installation: DADOS.FDB and XML.FDB in <exec-dir>/../Base/ and ONE.FDB\n"
        "(Config.ini [ONE] Database) with the suite schema. Existing files are left alone.");
    // Bound to init only, so after any other command it is a parse error.
    init->add_flag("--demo", line.demo,
                   "Also fill a newly created DADOS.FDB with demo data (the company as person 1,\n"
                   "a user, clients with phones).");
    init->footer(
        "Writes Config.ini with the connection of the new databases when there is none, and\n"
        "ends with what to set up next. Exit status: 0 done, 1 failed (the reason on\n"
        "stderr).\n"
        "Example: VelkorServiceRDW init --exec-dir /opt/velkor/Exec" +
        kExecDirNote);

    ctl = app.add_subcommand(
        "ctl",
        "Send a control request to the host running on this installation and print its\n"
        "answer. Exit status: 0 answered, 1 the host answered with an error, 3 no host\n"
        "listening. stop and pause wait for a running tick of the service to end. status\n"
        "prints a table, one line per service: state (running, paused or stopped, and\n"
        "\"ticking\" while a tick runs), last verification and last execution (\"never\"\n"
        "before the first), the configured intervals, ticks, failed ticks in a row, the\n"
        "error that ended the last tick (\"-\" when it ended well), and beside it the ticks\n"
        "in a row whose rules or rows left work undone and the last such reason.");
    // Required, but any word is accepted here; ParseCommandLine lower-cases it and checks it.
    ctl->add_option("verb", line.verb, "start, stop, pause, continue or status")->required();
    // Optional second positional. Without it, ControlRequest sends the verb alone, addressed to
    // every service.
    ctl->add_option("service", line.service,
                    "The service (e.g. VelkorBackup, any case); without it, every service.");
    // CLI::NonNegativeNumber turns a negative wait into a parse error.
    ctl->add_option("--wait", line.waitSeconds,
                    "Wait up to this many seconds for a host to listen (default 0: answer at\n"
                    "once that none listens).")
        ->check(CLI::NonNegativeNumber);
    // line.json is shared with backup list, doctor and config show. Under ctl, ParseCommandLine
    // allows it only with status.
    ctl->add_flag("--json", line.json,
                  "With status: print a JSON object for scripts instead of the table: machine,\n"
                  "hosts, warning and services, one object per service with the members\n"
                  "service, state, ticking, lastVerification, lastExecution (local\n"
                  "yyyy-MM-ddThh:mm:ss, null when never), verificationInterval,\n"
                  "executionInterval (s), timerInterval (ms), ticks, failedInARow, lastError\n"
                  "(null when none), and what the rules and rows left undone:\n"
                  "taskFailedInARow, lastTaskError and lastTaskErrorAt.");
    // The service names come from the service catalogue, so the help follows the catalogue.
    ctl->footer("Services: " + NomesDosServicos() +
                " (an unknown name ends with exit\nstatus 1).\n"
                "Example: VelkorServiceRDW ctl pause VelkorWhatsapp" +
                kExecDirNote);

    tick = app.add_subcommand(
        "tick",
        "Run one tick of one service in this process, with both intervals due, as the\n"
        "host's timer would (verification and execution when the service's switch is on;\n"
        "the log tells what it did), and exit. Refused while a host (or another tick)\n"
        "works this installation or its database: one worker per queue. Exit status 0\n"
        "when the tick ended well, 1 for an unknown service, 3 when the tick failed (the\n"
        "error on standard error), 4 when refused, 5 when <exec-dir> is not an\n"
        "installation.");
    // A required positional. VelkorEgg is named as accepted beside the catalogue's services.
    tick->add_option("service", line.service,
                     "The service (e.g. VelkorBackup, any case); VelkorEgg is accepted too.")
        ->required();
    // Bound only to tick, and ParseCommandLine also rejects line.now for any other action.
    tick->add_flag("--now", line.now,
                   "Run now: every pending row of the service due today, one after the other,\n"
                   "ignoring the pacing of failed attempts, and verification rules that ignore\n"
                   "their day markers (the monthly closing's, the phone registration's); the\n"
                   "log says so in one line.");
    tick->footer("Services: " + NomesDosServicos() +
                 ", VelkorEgg.\n"
                 "Example: VelkorServiceRDW tick VelkorBackup --now" +
                 kExecDirNote);

    queue = app.add_subcommand(
        "queue",
        "Print the schedule rows of this machine's equipment, newest first, like the\n"
        "desktop grid: id, scheduled time, task kind, command, attempts, last attempt,\n"
        "execution and state.");
    // Without --all, the listing stops at the newest 50 rows.
    queue->add_flag("--all", line.all, "Every row instead of the newest 50.");
    queue->footer(
        "Exit status: 0 printed, 1 the database could not be read (the reason on stderr), 5\n"
        "<exec-dir> is not an installation.\n"
        "Example: VelkorServiceRDW queue --all" +
        kExecDirNote);

    // Only a group: require_subcommand(1) makes a bare "backup" a parse error.
    backup = app.add_subcommand("backup", "Work on backup archives: backup verify ARCHIVE.");
    backup->require_subcommand(1);
    verify = backup->add_subcommand(
        "verify",
        "Prove a backup archive by restoring it: its DADOS.FBK and XML.FBK (and those of\n"
        "an inner .zip that is its first entry) are extracted into a private folder\n"
        "below <exec-dir>/Temp/, restored with gbak -c (/usr/bin/gbak, else\n"
        "/opt/firebird/bin/gbak) and opened with the user and password of Config.ini\n"
        "[DADOS]. Prints one line per database (restored, opens, user tables, rows in\n"
        "all), then OK or FAILED. The folder is removed afterwards. Exit status 0 when\n"
        "every database was restored and opened, 1 otherwise.");
    // line.archive is shared with backup restore; only one of the two parses in a run.
    verify->add_option("archive", line.archive, "The backup archive (.zip).")->required();
    verify->footer(
        "Example: VelkorServiceRDW backup verify /home/velkor/Documents/Backup/DADOS.zip" +
        kExecDirNote);

    backupNow = backup->add_subcommand(
        "now",
        "Make a backup at once, outside the day's rule, as the automatic daily backup is\n"
        "made: the main database with gbak, into the daily rotation's folder under\n"
        "today's weekday name (the previous archive of that name kept as .old), recorded\n"
        "in SYSTEM_BACKUP, its cloud upload queued when CheckTarefaBackupNuvem is 1. Prints\n"
        "its progress lines. Refused while a host or a tick works the installation. Exit\n"
        "status 0 done, 1 failed (why on standard error), 4 refused.");
    // --email and --copy are flags of backup now only.
    backupNow->add_flag("--email", line.email,
                        "Also send it by e-mail now (parameter BackupEmail, else the first\n"
                        "e-mail of person 1).");
    backupNow->add_flag("--copy", line.copy,
                        "Also copy it now to the external folder of the first CONFIG_BACKUP row\n"
                        "with EXTERNO = 1 (beneath Config.ini PastasCopiaExterna).");

    backupList = backup->add_subcommand(
        "list",
        "List the backup archives: those SYSTEM_BACKUP records, newest first, then the files\n"
        "of the daily rotation's folder (and of its earlier place, Backup/Semana/) that no\n"
        "row names; with their time, age, size with volumes (\"gone\" when the file is not\n"
        "there) and last proof by backup verify. Exit status 0, 1 when the database cannot\n"
        "be read.");
    // The same line.json as ctl. No check ties it to this command, since only one command parses
    // in a run.
    backupList->add_flag("--json", line.json,
                         "Print a JSON array instead: id (null for a file no row names), path,\n"
                         "made, bytes (null when gone), proof and proven.");

    backupRestore = backup->add_subcommand(
        "restore",
        "Restore a backup archive: its DADOS.FBK and XML.FBK are restored with gbak -c into\n"
        "new files beside the databases and opened; then each database the archive holds is\n"
        "replaced: the current file is kept aside as <file>.<yyyyMMdd-hhmmss> (never\n"
        "deleted) and the restored one takes its name, with the owner of the installation\n"
        "folder and the mode the old file had (0660 when none). Refused while a host or a\n"
        "tick works the installation, or a program has the database open. Prints what it\n"
        "did, with the paths. Exit status 0 done, 1 failed (nothing changed), 4 refused.");
    // A positional archive. --to fills line.to, and leaving it empty means restoring over the
    // installation.
    backupRestore->add_option("archive", line.archive, "The backup archive (.zip).")->required();
    backupRestore->add_option("--to", line.to,
                              "Only write the restored DADOS.FDB and XML.FDB into this existing\n"
                              "folder (never over a file); the installation is left alone.");

    danfe = app.add_subcommand(
        "danfe",
        "Print NF-e (DANFE, A4) and NFC-e (DANFCE, roll) XML files to PDF as the monthly\n"
        "closing does: one document to check a printout, or a month of them. A folder stands\n"
        "for its *.xml files (any case; not those of folders below it), in name order. Each\n"
        "PDF goes beside its XML with .pdf, or with --out into that folder under the XML's\n"
        "name; of two XMLs that would give one PDF name the second is not printed. The\n"
        "settings are the installation's (SYSTEM_CONFIG_NFE, the issuer's logo), read once,\n"
        "when its database opens; the defaults otherwise, or when <exec-dir> is not an\n"
        "installation (said on stderr). Prints each PDF's path and its pages; a document not\n"
        "printed is named on stderr with the reason, and the others still print. Beyond one\n"
        "document the last line counts them, \"N printed, M not printed\" (on stdout when all\n"
        "printed, else on stderr), and a long run tells its progress on stderr every 2 s.\n"
        "Exit status 0 all printed, 1 any not printed (an XML that cannot be read or is not a\n"
        "printable document, a PDF that cannot be written: nothing is left under its name),\n"
        "2 malformed command line.");
    // Takes every remaining positional word in the order given, and at least one is required.
    danfe->add_option("documents", line.documents,
                      "XML files (nfeProc, or a bare NFe) and folders of them. Two arguments, an\n"
                      "XML file and a name ending in .pdf, print that XML to that PDF.")
        ->required();
    // An empty line.out means each PDF goes beside its XML.
    danfe->add_option("--out", line.out,
                      "The folder of the PDFs, made when missing (default: beside each XML).");
    danfe->footer(
        "Example: VelkorServiceRDW danfe /srv/notas/2024-05 --out /tmp/danfe-2024-05\n"
        "         VelkorServiceRDW danfe nota.xml /tmp/nota.pdf" +
        kExecDirNote);

    doctor = app.add_subcommand(
        "doctor",
        "Check the installation and print a checklist, one line per check with OK, WARN or\n"
        "FAIL, the figure behind it and, for anything not OK, what to do: the databases and\n"
        "the engine's lock folder, the host and this machine's role, each issuer's\n"
        "certificate, each backup configuration (last backup, its archive, its proof by\n"
        "backup verify), free space, outgoing mail and the servers outside (connections\n"
        "only, nothing sent), the NF-e download, the queue and the log folder. Works whether\n"
        "or not the host runs and changes nothing. Exit status 0 all OK, 1 a warning, 2 a\n"
        "failure.");
    doctor->add_flag("--json", line.json,
                     "Print a JSON object for scripts instead: status (the overall one) and\n"
                     "checks, one object per check with name, status, figure and advice (null\n"
                     "when OK).");
    // doctor's --json is yet another binding of line.json.
    doctor->footer("Example: VelkorServiceRDW doctor" + kExecDirNote);

    log = app.add_subcommand(
        "log",
        "Print the day's log <exec-dir>/Log/VelkorServiceRDW<yyyyMMdd>.log (Windows-1252 on\n"
        "disk) as UTF-8, every line or those the switches keep (all of them must match).\n"
        "A line of an older writer broken inside one call goes with its call. Exit status:\n"
        "0 printed (even nothing), 1 no log of that day or an unknown service (the valid\n"
        "names are listed), 2 malformed command line (--since, --date).");
    // Listed in kValueSwitches, so the word after it is never rewritten as a switch.
    log->add_option("--service", line.service,
                    "Lines of this service only, as tagged after the time\n"
                    "([VelkorBackup]); any case, \"Velkor\" may be left out (backup).");
    log->add_flag("--errors", line.errors,
                  "Error lines only: those holding -Erro (the tick's and the\n"
                  "traces' \"-Erro = ...\") or starting with =Erro.");
    // CLI11 keeps the value as text; nothing in this parser checks its format.
    log->add_option("--since", line.since,
                    "Lines from this time on: hh:mm or hh:mm:ss of the day read,\n"
                    "or a span back from now: 90s, 30m, 2h.");
    log->add_flag("--follow", line.follow,
                  "After the day's lines, keep printing new ones as they are\n"
                  "written, into the next day's file after midnight, until Ctrl+C\n"
                  "(like tail -f). Today only.");
    // Kept as text as well; the yyyy-MM-dd form is not checked here.
    log->add_option("--date", line.date, "Read this day's log, yyyy-MM-dd (default: today).");
    log->footer("Services: " + NomesDosServicos() +
                ".\n"
                "Example: VelkorServiceRDW log --service VelkorDFe --errors --since 2h" +
                kExecDirNote);

    // Added last, and CLI11 lists commands in the order they were added, so config and certificate
    // close the program's help.
    AddConfigCommands(line);

    // The root footer closes the program help, after the list of every command.
    app.footer("Services: " + NomesDosServicos() +
               ".\n"
               "Switch words are case-insensitive and may start with /, - or --. A malformed\n"
               "command line ends with exit status 2.");
  }
};

// Both groups need exactly one subcommand; their help texts come from config/help.h.
void Parser::AddConfigCommands(CommandLine& line) {
  CLI::App* config = app.add_subcommand("config", ConfigHelp());
  config->require_subcommand(1);
  configShow = config->add_subcommand("show", ConfigShowHelp());
  configShow->add_flag("--json", line.json,
                       "Print a JSON object for scripts instead: database (null when it opened,\n"
                       "else why not) and groups, each with group, title and settings (name,\n"
                       "where, value (null when not set; secrets \"***\"), default, accepts,\n"
                       "meaning).");
  configSet = config->add_subcommand("set", ConfigSetHelp());
  // Every remaining word goes into assignments as given, whether as NAME VALUE or NAME=VALUE;
  // pairing them is left to the command.
  configSet->add_option("assignments", line.assignments, "NAME VALUE, or NAME=VALUE ...")
      ->required();
  CLI::App* certificate = app.add_subcommand("certificate", CertificateHelp());
  certificate->require_subcommand(1);
  certificateImport = certificate->add_subcommand("import", CertificateImportHelp());
  certificateImport->add_option("file", line.certificate, "The PKCS#12 file (.pfx, .p12).")
      ->required();
  // A flag only; reading the password belongs to the command.
  certificateImport->add_flag("--password-stdin", line.passwordStdin,
                              "Read the password from standard input instead of asking it.");
}

// Runs after a successful parse, so the flags hold their final values. For example, "/INSTALL
// /UNINSTALL", "/INSTALL queue", "/SILENT queue" and "/UNINSTALL --run-as-root" each throw.
void CheckInstallSwitches(const Parser& parser, const CommandLine& line) {
  bool installing = parser.install || parser.uninstall;
  if (parser.install && parser.uninstall)
    throw std::invalid_argument("/INSTALL and /UNINSTALL exclude each other");
  // get_subcommands lists the commands that parsed, so any command word beside an install switch
  // is refused.
  if (installing && !parser.app.get_subcommands().empty())
    throw std::invalid_argument("/INSTALL and /UNINSTALL take no command");
  if (!installing && (line.silent || !line.root.empty()))
    throw std::invalid_argument("/SILENT and --root go with /INSTALL or /UNINSTALL only");
  if (!parser.install && line.runAsRoot)
    throw std::invalid_argument("--run-as-root goes with /INSTALL only");
}

// Checks in a fixed order. --version outranks everything, so "queue --version" prints the version.
// The install switches come before the commands, which CheckInstallSwitches has already made
// exclusive. Each leaf command is then tested with parsed(), and with none parsed the process runs
// as the host.
CommandLine::Action ActionOf(const Parser& parser) {
  using Action = CommandLine::Action;
  if (parser.version) return Action::Version;
  if (parser.install) return Action::Install;
  if (parser.uninstall) return Action::Uninstall;
  if (parser.init->parsed()) return Action::Init;
  if (parser.ctl->parsed()) return Action::Ctl;
  if (parser.tick->parsed()) return Action::Tick;
  if (parser.queue->parsed()) return Action::Queue;
  if (parser.verify->parsed()) return Action::BackupVerify;
  if (parser.backupNow->parsed()) return Action::BackupNow;
  if (parser.backupList->parsed()) return Action::BackupList;
  if (parser.backupRestore->parsed()) return Action::BackupRestore;
  if (parser.danfe->parsed()) return Action::Danfe;
  if (parser.doctor->parsed()) return Action::Doctor;
  if (parser.log->parsed()) return Action::Log;
  if (parser.configShow->parsed()) return Action::ConfigShow;
  if (parser.configSet->parsed()) return Action::ConfigSet;
  if (parser.certificateImport->parsed()) return Action::CertificateImport;
  return Action::RunHost;
}

}  // namespace

// For example, verb "pause" and service "VelkorWhatsapp" give "pause VelkorWhatsapp", and without
// a service the result is just "pause". By then the verb is lower-case, and the service is as
// typed.
std::string CommandLine::ControlRequest() const {
  return service.empty() ? verb : verb + " " + service;
}

// "help COMMAND ..." is "COMMAND ... --help"; "help" alone the program's help.
std::vector<std::string> HelpWordAsSwitch(std::vector<std::string> args) {
  // Scans the leading words: a word starting with -- is skipped, and so is the word after a value
  // switch. The first other word, if it is help in any case, is removed and --help is appended;
  // the scan stops there either way. For example, "--exec-dir /x help tick" becomes "--exec-dir /x
  // tick --help". It runs after NormaliseSwitches, so every switch already starts with --.
  bool valueFollows = false;
  for (auto word = args.begin(); word != args.end(); ++word) {
    if (valueFollows || StartsWith(*word, "--")) {
      // "--root=/x" carries its value: "root=/x" is not in kValueSwitches, so the next word is
      // read afresh. A value word itself resets the flag.
      valueFollows = !valueFollows && Contains(kValueSwitches, word->substr(2));
      continue;
    }
    if (LowerCase(*word) == "help") {
      // erase invalidates word, but the break right after ends the loop before word is used again.
      args.erase(word);
      args.push_back("--help");
    }
    break;
  }
  return args;
}

// For example, "/INSTALL /Root /MNT" becomes "--install --root /MNT". The word after a value
// switch is never rewritten, so a value that happens to look like a switch stays a value.
std::vector<std::string> NormaliseSwitches(const std::vector<std::string>& args) {
  std::vector<std::string> out;
  bool valueFollows = false;
  for (const auto& arg : args) {
    std::string word = valueFollows ? std::string() : SwitchWord(arg);
    valueFollows = Contains(kValueSwitches, word);  // "--root=/x" carries its value
    out.push_back(word.empty() ? arg : "--" + word);
  }
  return out;
}

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine line;
  Parser parser(line);
  std::vector<std::string> normalised = HelpWordAsSwitch(NormaliseSwitches(args));
  // CLI11's vector overload of parse reads its arguments from the back, so the vector is given
  // reversed.
  std::vector<std::string> reversed(normalised.rbegin(), normalised.rend());
  try {
    parser.app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    line.action = CommandLine::Action::Help;
    // The command's own help when one was named; the program's, with every command, else.
    if (parser.install || parser.uninstall)
      line.helpText = kInstallHelp;
    else if (!parser.app.get_subcommands().empty())
      line.helpText = parser.app.help();
    else
      line.helpText = parser.app.help("", CLI::AppFormatMode::All);
    return line;
  } catch (const CLI::ParseError& e) {
    // Any CLI11 parse error leaves as std::invalid_argument with CLI11's message, the same type
    // the later checks throw.
    throw std::invalid_argument(e.what());
  }
  // The combination checks run only after a full parse. Help has already returned by then, so
  // "/INSTALL --help" shows its help even when other switches clash.
  CheckInstallSwitches(parser, line);
  line.action = ActionOf(parser);
  if (line.action == CommandLine::Action::Ctl) {
    // ignore_case covers command names only, so the verb is lower-cased here; for example,
    // "STATUS" passes as "status".
    line.verb = LowerCase(line.verb);
    if (!Contains(kControlVerbs, line.verb))
      throw std::invalid_argument("unknown ctl request \"" + line.verb +
                                  "\"; use start, stop, pause, continue or status");
    // A line.json set by backup list, doctor or config show never meets this check, because only
    // the ctl action is tested.
    if (line.json && line.verb != "status")
      throw std::invalid_argument("--json goes with ctl status only");
  }
  // Refuses --now with any action other than tick.
  if (line.now && line.action != CommandLine::Action::Tick)
    throw std::invalid_argument("--now goes with tick only");
  return line;
}

}  // namespace velkor
