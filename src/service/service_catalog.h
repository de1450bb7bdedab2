#pragma once
// The services of the host: name, display name and task kind, in the order in which the
// host creates them. The one table that the host, the unit files and the command line share.

#include <string>
#include <vector>

namespace velkor {

struct ServicoInfo {
  std::string nome;      // service name, e.g. "VelkorBackup"
  std::string exibicao;  // display name, e.g. "Velkor - Backup"
  int tipoTarefa;        // TTipoTarefa number carried by the service
};

// The seven services of the host, in their fixed order.
const std::vector<ServicoInfo>& ServicosDoHost();

// The Egg service: defined, but neither created by the host nor installed.
const ServicoInfo& ServicoEgg();

// One of the seven services by name, without regard to case; nullptr when there is none
// (the Egg service is not one of them).
const ServicoInfo* ServicoPeloNome(const std::string& nome);

// The names of the seven services separated by ", " (for messages).
std::string NomesDosServicos();

}  // namespace velkor
