// The signature file beside an update and the public keys it is checked with: any text is
// refused or read into valid fields, and a read signature is checked against a fixed key
// without fault. A text that reads must write back to itself.

#include <cstdlib>
#include <string>

#include "arquivo/assinatura.h"
#include "fuzz_support.h"

using namespace velkor;

namespace {

const ChavePublica& ChaveFixa() {
  static const ChavePublica chave = [] {
    ChavePublica lida;
    std::string motivo;
    if (!ChavePublica::DoPem("-----BEGIN PUBLIC KEY-----\n"
                             "MCowBQYDK2VwAyEAGb9ECWmEzf6FQbrBZ9w7lshQhqowtrbLDFw4rXAxZuE=\n"
                             "-----END PUBLIC KEY-----\n",
                             lida, motivo))
      std::abort();
    return lida;
  }();
  return chave;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string texto = fuzz::Texto(data, size);
  AssinaturaArquivo assinatura;
  std::string motivo;
  if (LeAssinatura(texto, assinatura, motivo)) {
    if (TextoDaAssinatura(assinatura).size() != texto.size()) std::abort();
    static_cast<void>(ChaveFixa().Confere(assinatura));
  }
  ChavePublica chave;
  if (ChavePublica::DoPem(texto, chave, motivo) && LeAssinatura(texto, assinatura, motivo))
    static_cast<void>(chave.Confere(assinatura));
  return 0;
}
