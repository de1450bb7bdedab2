#pragma once
// The DANFE of an NF-e as a PDF (A4, layout of the taxpayer's manual): receipt stub (with
// issue date, total and recipient), issuer with its logo, the "DANFE" box with "FOLHA n/N",
// the access key in groups of four with its Code 128, protocol, recipient, the invoice
// (number, original value, discount, net value) and its instalments, tax totals (with the
// approximate taxes when the XML gives them), carrier and volumes, the products over as many
// pages as they need (header repeated on each; the taxable unit on a second line when it
// differs; "O/CSOSN" for Simples Nacional issuers), and the additional data, continued on
// the next pages when it does not fit. No text leaves its cell: a value shrinks to a floor,
// then wraps. Postal codes and phones are printed masked. Portrait with the stub
// at the top or the foot of the first page; landscape with the stub down the left edge. A
// homologation document prints "SEM VALOR FISCAL"; one without protocol says it has no
// authorisation.

#include <string>

#include "fiscal/impressao/nota_fiscal.h"

namespace velkor {

// The printout's settings (the DANFE columns of SYSTEM_CONFIG_NFE); lengths in points.
struct OpcoesDanfe {
  static constexpr float kMilimetro = 72 / 25.4f;
  float margemEsquerda = 5 * kMilimetro, margemDireita = 5 * kMilimetro;
  float margemSuperior = 5 * kMilimetro, margemInferior = 5 * kMilimetro;
  float espessuraBorda = 0.5f;
  bool exibeFatura = true;
  bool expandeAdicionais = false;  // the additional data's box grows to hold more lines a page
  std::string logo;                // picture file (BMP, PNG, JPEG); empty: none
  std::string marcaDagua;          // watermark across every page; empty: none
  bool canhotoNoRodape = false;    // portrait: the stub at the foot of the first page
  int tipo = 1;                    // tpImp when the XML's is neither 1 (portrait) nor 2
  std::string email;               // e-mail line under the issuer's address
  // The approximate taxes line opening the additional data: 0 the XML's vTotTrib, 1 the
  // percentage below of the total, anything else none; the source text follows the value.
  int tributosTipo = 0;
  double tributosPercentual = 0;
  std::string tributosFonte;
  std::string sistema;  // the producer's line at the foot; empty: none
};

// Renders the DANFE to `caminho` through a temporary file; returns the number of pages.
// Raises std::runtime_error when it cannot be drawn or saved (the logo unreadable among
// them).
int GeraDanfe(const NotaFiscal& nota, const OpcoesDanfe& opcoes, const std::string& caminho);

}  // namespace velkor
