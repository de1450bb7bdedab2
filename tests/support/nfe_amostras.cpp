#include "support/nfe_amostras.h"

#include "support/temp_dir.h"

namespace velkor::testing {

std::string AmostraNFe(const std::string& nome) {
  return std::string(VELKOR_SOURCE_DIR "/tests/fixtures/nfe/samples/") + nome;
}

std::string RespostaSoapDistribuicao(const std::string& retDistDFeInt) {
  std::string ret = retDistDFeInt;
  if (ret.rfind("<?xml", 0) == 0) ret = ret.substr(ret.find("?>") + 2);
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
         "xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body>"
         "<nfeDistDFeInteresseResponse "
         "xmlns=\"http://www.portalfiscal.inf.br/nfe/wsdl/NFeDistribuicaoDFe\">"
         "<nfeDistDFeInteresseResult>" +
         ret +
         "</nfeDistDFeInteresseResult></nfeDistDFeInteresseResponse></soap:Body></soap:Envelope>";
}

}  // namespace velkor::testing
