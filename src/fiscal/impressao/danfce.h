#pragma once
// The DANFCE of an NFC-e (model 65) as a PDF on a paper roll (layout of the taxpayer's
// manual): issuer, title, items, totals and payments, the query URL with the access key,
// consumer, number/series/protocol (or the marks of homologation, contingency and missing
// authorisation), the QR code exactly as the XML carries it, additional data and the
// producer's line. One page as tall as its content; past the tallest page a PDF holds, the
// content goes on over further pages of the same width.

#include <string>

#include "fiscal/impressao/nota_fiscal.h"

namespace velkor {

struct OpcoesDanfce {
  float largura_mm = 80;  // roll width: 80 or 58 (any value from 48 to 112 accepted)
  float margem_mm = 2;
  std::string sistema;  // producer line at the end; empty: none
  std::string logo;     // picture file (BMP, PNG, JPEG) above the issuer; empty: none
};

// Renders the DANFCE (NFC-e) to `caminho` through a temporary file; returns the number of pages.
// Raises std::runtime_error when it cannot be drawn or saved (e.g. no qrCode in the XML, not model
// 65).
int GeraDanfce(const NotaFiscal& nota, const OpcoesDanfce& opcoes, const std::string& caminho);

}  // namespace velkor
