#pragma once
// The printout of a fiscal document's XML file as PDF, by its model: the DANFE of an NF-e
// (55), the DANFCE of an NFC-e (65).

#include <string>

#include "fiscal/impressao/danfce.h"
#include "fiscal/impressao/danfe.h"

namespace velkor {

struct OpcoesImpressao {
  OpcoesDanfe danfe;
  OpcoesDanfce danfce;
};

// Prints the XML file to `pdf`, whose folder is created when missing; true with the number
// of pages. False with the reason in
// `erro` when the file is not a printable NF-e or NFC-e or the PDF cannot be written;
// nothing is then left under the PDF's name.
[[nodiscard]] bool ImprimeDocumentoFiscal(const std::string& xml, const std::string& pdf,
                                          const OpcoesImpressao& opcoes, int& folhas,
                                          std::string& erro);

}  // namespace velkor
