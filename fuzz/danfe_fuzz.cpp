// The printout's XML input: the NF-e or NFC-e read from the text, then drawn to a PDF in
// an emptied folder (DANFCE for model 65, DANFE otherwise, in both layouts). The reader
// answers false with the reason; the renderers raise std::runtime_error when they cannot
// draw the document.

#include <stdexcept>
#include <string>

#include "fiscal/impressao/danfce.h"
#include "fiscal/impressao/danfe.h"
#include "fiscal/impressao/nota_fiscal.h"
#include "fuzz_support.h"

using namespace velkor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  NotaFiscal nota;
  std::string erro;
  if (!LeNotaFiscal(fuzz::Texto(data, size), nota, erro)) return 0;
  const std::string pdf = (fuzz::PastaDeTrabalho() / "nota.pdf").string();
  try {
    if (nota.mod == "65") {
      static_cast<void>(GeraDanfce(nota, OpcoesDanfce{}, pdf));
    } else {
      OpcoesDanfe opcoes;
      opcoes.marcaDagua = "SEM VALOR FISCAL";
      opcoes.tipo = size % 2 ? 1 : 2;
      static_cast<void>(GeraDanfe(nota, opcoes, pdf));
    }
  } catch (const std::runtime_error&) {
  }
  return 0;
}
