#include "service/command_line.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <stdexcept>

#include "common/utf8.h"

namespace velkor {
namespace {

const std::vector<std::string> kSwitches = {"help", "version", "exec-dir", "demo"};

std::string SwitchWord(const std::string& arg) {
  std::size_t skip = 0;
  if (StartsWith(arg, "--"))
    skip = 2;
  else if (StartsWith(arg, "-") || StartsWith(arg, "/"))
    skip = 1;
  else
    return {};
  std::string word = LowerCase(arg.substr(skip));
  std::string name = word.substr(0, word.find('='));
  bool known = std::find(kSwitches.begin(), kSwitches.end(), name) != kSwitches.end();
  return known ? word : std::string();
}

void BuildParser(CLI::App& app, CommandLine& line, bool& version, CLI::App*& init) {
  app.description(
      "VelkorServiceRDW: background service host of the commercial-management suite.\n"
      "Hosts the services Arquivo, Backup, Registro, Contabil, Notificacao, Whatsapp and DFe,\n"
      "which share their work queue through the suite's Firebird database, and traces all\n"
      "their work in the daily log <exec-dir>/Log/VelkorServiceRDW<yyyyMMdd>.log.");
  app.add_option("--exec-dir", line.execDir,
                 "Folder used as the executable's folder (Config.ini, Log/, Temp/; the\n"
                 "databases are in <exec-dir>/../Base/). Default: $VELKOR_EXEC_DIR, else the\n"
                 "folder of the executable.");
  app.add_flag("--version", version, "Print the version and exit.");
  app.fallthrough();  // --exec-dir may follow the command word
  init = app.add_subcommand(
      "init",
      "Create a new installation: DADOS.FDB and XML.FDB in <exec-dir>/../Base/ and ONE.FDB\n"
      "(Config.ini [ONE] Database) with the suite schema. Existing files are left alone.");
  init->add_flag("--demo", line.demo,
                 "Also fill a newly created DADOS.FDB with demo data (the company as person 1,\n"
                 "a user, clients with phones).");
  app.footer(
      "Without arguments the program would run as the service process; the service host is\n"
      "not part of this build yet, so it prints this help.");
}

}  // namespace

std::vector<std::string> NormaliseSwitches(const std::vector<std::string>& args) {
  std::vector<std::string> out;
  for (const auto& arg : args) {
    std::string word = SwitchWord(arg);
    out.push_back(word.empty() ? arg : "--" + word);
  }
  return out;
}

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine line;
  bool version = false;
  CLI::App* init = nullptr;
  CLI::App app{"", "VelkorServiceRDW"};
  BuildParser(app, line, version, init);
  line.helpText = app.help();

  std::vector<std::string> normalised = NormaliseSwitches(args);
  std::vector<std::string> reversed(normalised.rbegin(), normalised.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    line.action = CommandLine::Action::Help;
    return line;
  } catch (const CLI::ParseError& e) {
    throw std::invalid_argument(e.what());
  }
  if (version)
    line.action = CommandLine::Action::Version;
  else if (init->parsed())
    line.action = CommandLine::Action::Init;
  else
    line.action = CommandLine::Action::Help;  // no service host in this build yet
  return line;
}

}  // namespace velkor
