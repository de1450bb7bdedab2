// The NF-e distribution service's SOAP answer, and the fields of every document it
// carries. A reply that is not one (not XML, a DOCTYPE, a SOAP fault, no retDistDFeInt)
// raises std::runtime_error; a document that cannot be read is kept with its error.

#include <stdexcept>
#include <string>

#include "fiscal/distribuicao/distribuicao_dfe.h"
#include "fiscal/distribuicao/documento_dfe.h"
#include "fuzz_support.h"

using namespace velkor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  RetornoDistribuicao retorno;
  try {
    retorno = LeRetornoDistribuicao(fuzz::Texto(data, size));
  } catch (const std::runtime_error&) {
    return 0;
  }
  for (const DocumentoDistribuido& documento : retorno.documentos) {
    CamposDoDocumento campos;
    std::string erro;
    static_cast<void>(LeCamposDoDocumento(AbreDocumento(documento), campos, erro));
    static_cast<void>(DocumentoDeNFe(documento.tipo));
  }
  return 0;
}
