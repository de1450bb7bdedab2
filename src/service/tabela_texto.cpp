/*
 * Prints rows as an aligned text table: one pass sizes each column to its widest cell in UTF-8
 * characters, a second pads every cell but a row's last and trims the line.
 */
#include "service/tabela_texto.h"

#include <algorithm>

#include "common/utf8.h"

namespace velkor {

void EscreveTabela(const std::vector<LinhaDeTabela>& linhas, std::ostream& out) {
  std::vector<std::size_t> larguras;
  for (const LinhaDeTabela& linha : linhas) {
    // Rows may be ragged; a short row just leaves the later columns alone.
    larguras.resize(std::max(larguras.size(), linha.size()), 0);
    for (std::size_t i = 0; i < linha.size(); ++i)
      larguras[i] = std::max(larguras[i], Utf8Length(linha[i]));
  }
  for (const LinhaDeTabela& linha : linhas) {
    std::string texto;
    for (std::size_t i = 0; i < linha.size(); ++i) {
      texto += linha[i];
      // For a column 5 wide, the cell "ab" is followed by 5-2+2 = 5 blanks.
      if (i + 1 < linha.size()) texto += std::string(larguras[i] - Utf8Length(linha[i]) + 2, ' ');
    }
    out << TrimRight(texto) << "\n";
  }
}

}  // namespace velkor
