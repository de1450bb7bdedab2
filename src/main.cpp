// VelkorServiceRDW: the service host executable.

#include <iostream>
#include <stdexcept>

#include "common/file_version.h"
#include "common/folders.h"
#include "data/instalacao.h"
#include "service/command_line.h"

namespace {

// Creates the installation's databases and says what it did.
int RunInit(bool demo) {
  try {
    for (const auto& file : velkor::CriaInstalacao(demo))
      std::cout << (file.criado ? "created  " : "kept     ") << file.caminho << "\n";
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "VelkorServiceRDW init: " << e.what() << "\n";
    return 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  using velkor::CommandLine;
  try {
    CommandLine line = velkor::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (!line.execDir.empty()) velkor::DefinePastaExec(line.execDir);
    switch (line.action) {
      case CommandLine::Action::Version:
        std::cout << "VelkorServiceRDW " << velkor::VersaoEmExecucaoComPontos() << "\n";
        return 0;
      case CommandLine::Action::Init:
        return RunInit(line.demo);
      case CommandLine::Action::Help:
      case CommandLine::Action::RunHost:
        std::cout << line.helpText;
        return 0;
    }
  } catch (const std::invalid_argument& e) {
    std::cerr << "VelkorServiceRDW: " << e.what() << "\nTry --help.\n";
    return 2;
  }
  return 0;
}
