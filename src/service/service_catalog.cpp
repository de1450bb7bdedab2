/*
 * A fixed table of the host's seven services plus a separate Egg entry, each built once on first
 * use. Lookup by name and the name list walk only the seven, so Egg is never found or listed
 * through them.
 */
#include "service/service_catalog.h"

#include "common/utf8.h"

namespace velkor {

const std::vector<ServicoInfo>& ServicosDoHost() {
  static const std::vector<ServicoInfo> servicos = {
      {"VelkorArquivo", "Velkor - Arquivo", 4},
      {"VelkorBackup", "Velkor - Backup", 5},
      {"VelkorRegistro", "Velkor - Registro", 1},
      {"VelkorContabil", "Velkor - Contabil", 13},
      {"VelkorNotificacao", "Velkor - Notificação", 17},
      {"VelkorWhatsapp", "Velkor - Whatsapp", 16},
      {"VelkorDFe", "Velkor - DFe", 18},
  };
  return servicos;
}

const ServicoInfo& ServicoEgg() {
  static const ServicoInfo egg{"VelkorEgg", "Velkor - Egg", 21};
  return egg;
}

// Points into the static vector, so the pointer stays valid for the whole process.
const ServicoInfo* ServicoPeloNome(const std::string& nome) {
  for (const ServicoInfo& servico : ServicosDoHost())
    if (SameTextIgnoringCase(servico.nome, nome)) return &servico;
  return nullptr;
}

std::string NomesDosServicos() {
  std::string nomes;
  for (const ServicoInfo& servico : ServicosDoHost())
    nomes += (nomes.empty() ? "" : ", ") + servico.nome;
  return nomes;
}

}  // namespace velkor
