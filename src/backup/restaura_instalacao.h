#pragma once
// `backup restore`: a backup archive restored with gbak into new files (as `backup verify`
// does), each proven to open, then either put in place of the installation's databases, the
// files they replace kept aside under a name with the moment (never deleted), or only
// written to a folder of the technician's choosing. The caller holds the installation's
// worker lock: no host or tick works the databases meanwhile.

#include <string>
#include <vector>

namespace velkor {

struct RestauracaoFeita {
  std::vector<std::string> linhas;  // what was done, one line per step, with the paths
  std::string falha;                // why it was not done (empty when it was)
  bool Ok() const { return falha.empty(); }
};

// FDestino empty: the installation's databases (Config.ini [DADOS] and [XML] Database,
// opened by this machine: Protocol=Local), each replaced only when the archive holds its FBK;
// refused while another process has one open. Otherwise the existing folder FDestino gets
// DADOS.FDB and XML.FDB, never over a file of that name. The new files get the owner of the
// installation folder and the mode of the database they replace (0660 when none).
RestauracaoFeita RestauraInstalacao(const std::string& FArquivo, const std::string& FDestino);

}  // namespace velkor
