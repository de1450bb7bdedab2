/*
 * Locates the recorded NF-e fixtures and wraps a stored distribution reply in the SOAP 1.2
 * envelope the service answers with. That envelope is fed back through the distribution and
 * printout readers to list the authorised notes it carries. The note list is built once per
 * process, in a function-local static, on the first call. ZIP entry names come from running `unzip
 * -Z1` through popen.
 */
#include "support/nfe_amostras.h"

#include <algorithm>
#include <cstdio>

#include "fiscal/distribuicao/distribuicao_dfe.h"
#include "fiscal/impressao/nota_fiscal.h"
#include "support/temp_dir.h"

namespace velkor::testing {

std::string AmostraNFe(const std::string& nome) {
  return std::string(VELKOR_SOURCE_DIR "/tests/fixtures/nfe/samples/") + nome;
}

std::string RespostaSoapDistribuicao(const std::string& retDistDFeInt) {
  std::string ret = retDistDFeInt;
  // rfind at position 0 matches only a declaration at the very start. Everything up to and
  // including its "?>" is cut, because a declaration may only open a document and would break the
  // SOAP text it is embedded in.
  if (ret.rfind("<?xml", 0) == 0) ret = ret.substr(ret.find("?>") + 2);
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
         "xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body>"
         "<nfeDistDFeInteresseResponse "
         "xmlns=\"http://www.portalfiscal.inf.br/nfe/wsdl/NFeDistribuicaoDFe\">"
         "<nfeDistDFeInteresseResult>" +
         ret +
         "</nfeDistDFeInteresseResult></nfeDistDFeInteresseResponse></soap:Body></soap:Envelope>";
}

const std::vector<NFeAmostra>& NFeAutorizadasDaAmostra() {
  static const std::vector<NFeAmostra> amostras = [] {
    std::vector<NFeAmostra> lidas;
    const RetornoDistribuicao retorno = LeRetornoDistribuicao(
        RespostaSoapDistribuicao(ReadFileBytes(AmostraNFe("retDistDFeInt_138_distNSU.xml"))));
    for (const DocumentoDistribuido& fechado : retorno.documentos) {
      // Only procNFe entries are kept. A note that LeNotaFiscal cannot read is left out without
      // notice, so the list can be shorter than the number of procNFe entries in the reply.
      if (fechado.tipo != "procNFe") continue;
      const DocumentoDistribuido d = AbreDocumento(fechado);
      NotaFiscal nota;
      std::string erro;
      if (LeNotaFiscal(d.xml, nota, erro)) lidas.push_back({nota.chave, d.xml});
    }
    return lidas;
  }();
  return amostras;
}

std::vector<std::string> EntradasDoZip(const std::string& zip) {
  std::vector<std::string> nomes;
  const std::string comando = "unzip -Z1 '" + zip + "' 2>/dev/null";
  FILE* saida = ::popen(comando.c_str(), "r");
  if (!saida) return nomes;
  char linha[4096];
  while (std::fgets(linha, sizeof linha, saida)) {
    std::string nome(linha);
    while (!nome.empty() && (nome.back() == '\n' || nome.back() == '\r')) nome.pop_back();
    nomes.push_back(nome);
  }
  ::pclose(saida);
  // Sorted so tests can compare with a fixed list whatever order the archive stores its entries
  // in.
  std::sort(nomes.begin(), nomes.end());
  return nomes;
}

}  // namespace velkor::testing
