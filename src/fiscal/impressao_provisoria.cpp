// Provisional printouts: replaced by the DANFE and DANFCE of the operations module.

#include "common/log.h"
#include "fiscal/data_operacao.h"

namespace velkor {

bool TDataOperacao::ConfiguraDANFe() { return true; }
bool TDataOperacao::ConfiguraDANFCe() { return true; }
std::string TDataOperacao::ArquivoXMLToArquivoPDF(const std::string&, const std::string&) {
  AdicionaLog("-Impressão ainda não disponível;");
  return "";
}

}  // namespace velkor
