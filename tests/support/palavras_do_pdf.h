#pragma once
// The words of a PDF where a reader sees them (pdftotext -bbox), and the words that overlap:
// a text drawn over its neighbour (a unit over the CFOP, a value over the next box) shows up
// as two word boxes that share area.

#include <string>
#include <vector>

namespace velkor::testing {

struct PalavraDoPdf {
  int pagina = 0;
  double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  std::string texto;
};

std::vector<PalavraDoPdf> PalavrasDoPdf(const std::string& pdf);

// Each pair of words of one page whose boxes overlap by more than a hair (0.3 point each
// way), described for a failure message: "page 1: 'UNIDADE' (x 310.2-330.5, y 400.1-406.3)
// over '5102' (...)". Empty when none does; a PDF whose words cannot be read is reported.
std::vector<std::string> PalavrasSobrepostas(const std::string& pdf);

}  // namespace velkor::testing
