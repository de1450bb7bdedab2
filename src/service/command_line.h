#pragma once
// The executable's command line. Switch words are case-insensitive and may start with
// "/", "-" or "--" ("/INSTALL", "-install" and "--install" are the same switch).

#include <string>
#include <vector>

namespace velkor {

struct CommandLine {
  enum class Action {
    Help,
    Version,
    RunHost,
    Init,
    Install,
    Uninstall,
    Ctl,
    Tick,
    Queue,
    BackupVerify,
    BackupNow,
    BackupList,
    BackupRestore,
    Danfe,
    Doctor,
    Log,
    ConfigShow,
    ConfigSet,
    CertificateImport
  };
  Action action = Action::RunHost;
  std::string execDir;  // --exec-dir, empty when not given
  bool demo = false;    // init --demo
  bool silent = false;  // /INSTALL or /UNINSTALL /SILENT
  std::string root;     // /INSTALL or /UNINSTALL --root; empty: the system's root
  bool runAsRoot = false;  // /INSTALL --run-as-root: the host runs as root, on purpose
  std::string verb;     // ctl: start, stop, pause, continue or status (lower case)
  std::string service;  // ctl, tick, log --service: the service's name as given (any case);
                        // empty with ctl: all, with log: every line
  int waitSeconds = 0;  // ctl --wait: how long to wait for a host to listen
  bool json = false;    // ctl status --json, doctor --json: JSON for scripts instead of text
  bool all = false;     // queue --all
  std::string archive;  // backup verify, backup restore: the backup archive
  bool now = false;     // tick --now: every pending row now, pacing and day markers ignored
  bool email = false;   // backup now --email
  bool copy = false;    // backup now --copy
  std::string to;       // backup restore --to: the folder the restored databases go to
  std::vector<std::string> documents;  // danfe: XML files and folders, or one XML and its PDF
  std::string out;                     // danfe --out: the PDFs' folder (empty: beside each XML)
  bool errors = false;   // log --errors
  bool follow = false;   // log --follow
  std::string since;     // log --since, as given
  std::string date;      // log --date, as given
  std::vector<std::string> assignments;  // config set: NAME VALUE, or NAME=VALUE ...
  std::string certificate;               // certificate import: the PKCS#12 file
  bool passwordStdin = false;            // certificate import --password-stdin
  std::string helpText;

  // The line that `ctl` sends to the host: "verb" or "verb SERVICE".
  std::string ControlRequest() const;
};

// Throws std::invalid_argument with a readable message on a malformed command line.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

// Rewrites "/WORD", "-WORD" and "--WORD" of a known switch as "--word"; the value that
// follows a switch taking one is left as it is ("--root /root" keeps its folder).
std::vector<std::string> NormaliseSwitches(const std::vector<std::string>& args);

}  // namespace velkor
