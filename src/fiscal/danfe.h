#pragma once
// The DANFE of an NF-e as a PDF (portrait A4, layout of the taxpayer's manual): receipt
// stub, issuer, the "DANFE" box with "FOLHA n/N", the access key in groups of four with its
// Code 128, protocol, recipient, invoice and instalments, tax totals, carrier and volumes,
// the products over as many pages as they need (header repeated on each), and the
// additional data, continued on the next pages when it does not fit. A homologation
// document prints "SEM VALOR FISCAL"; one without protocol says it has no authorisation.

#include <string>

#include "fiscal/nota_fiscal.h"

namespace velkor {

struct OpcoesDanfe {
  float margem = 14;    // points (about 5 mm)
  std::string sistema;  // the producer's line at the foot; empty: none
};

// Renders the DANFE to `caminho` through a temporary file; returns the number of pages.
// Raises std::runtime_error when it cannot be drawn or saved.
int GeraDanfe(const NotaFiscal& nota, const OpcoesDanfe& opcoes, const std::string& caminho);

}  // namespace velkor
