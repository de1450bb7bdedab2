/*
 * Tells whether the executable's folder is an installation and writes a first Config.ini holding
 * the [DADOS] and [XML] connection sections, both built by ParametrosConexaoConfigurados with
 * their built-in file names.
 */
#include "session/instalacao_local.h"

#include <filesystem>

#include "common/config_ini.h"
#include "common/folders.h"
#include "session/session.h"

namespace velkor {

namespace fs = std::filesystem;

std::string MotivoSemInstalacao() {
  const std::string exec = PastaExec();
  std::error_code ec;
  if (!fs::is_directory(exec, ec)) return "the folder does not exist";
  const ConnectionParams dados = ParametrosConexaoConfigurados("DADOS", "DADOS.FDB");
  // A database reached through a server is not looked for on disk, so any non-empty server counts
  // as an installation.
  if (!ServidorDoBanco(dados).empty()) return {};
  if (!fs::exists(dados.Database, ec)) return "there is no database at " + dados.Database;
  return {};
}

bool CriaConfigIniPadrao() {
  const std::string content =
      "; Settings of VelkorServiceRDW on this machine (sections and keys are case-insensitive;\n"
      "; the keys are listed in the README, \"Settings\").\n" +
      ConnectionSection("DADOS", ParametrosConexaoConfigurados("DADOS", "DADOS.FDB")) + "\n" +
      ConnectionSection("XML", ParametrosConexaoConfigurados("XML", "XML.FDB"));
  return CriaConfigIniSeAusente(content);
}

}  // namespace velkor
