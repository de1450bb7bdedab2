#pragma once
// The recorded NF-e distribution replies and documents of tests/fixtures/nfe/, and the
// SOAP 1.2 answer the service wraps a reply in.

#include <string>

namespace velkor::testing {

// tests/fixtures/nfe/samples/ in the source tree.
std::string AmostraNFe(const std::string& nome);

// A retDistDFeInt element (an XML declaration before it is dropped) in the SOAP 1.2
// answer of nfeDistDFeInteresse.
std::string RespostaSoapDistribuicao(const std::string& retDistDFeInt);

}  // namespace velkor::testing
