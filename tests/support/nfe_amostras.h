#pragma once
// The recorded NF-e distribution replies and documents of tests/fixtures/nfe/, and the
// SOAP 1.2 answer the service wraps a reply in; the authorised NF-e of one of them, and the
// entry names of a ZIP file (the packages they end up in).

#include <string>
#include <vector>

namespace velkor::testing {

// tests/fixtures/nfe/samples/ in the source tree.
std::string AmostraNFe(const std::string& nome);

// A retDistDFeInt element (an XML declaration before it is dropped) in the SOAP 1.2
// answer of nfeDistDFeInteresse.
std::string RespostaSoapDistribuicao(const std::string& retDistDFeInt);

// The authorised NF-e of the recorded distribution reply: access keys and XML, in NSU order.
struct NFeAmostra {
  std::string chave, xml;
};
const std::vector<NFeAmostra>& NFeAutorizadasDaAmostra();

// The entry names of a ZIP file as `unzip -Z1` lists them, sorted.
std::vector<std::string> EntradasDoZip(const std::string& zip);

}  // namespace velkor::testing
