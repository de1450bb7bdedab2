#pragma once
// Tables printed for a person at a terminal (`queue`, `ctl status`).

#include <ostream>
#include <string>
#include <vector>

namespace velkor {

using LinhaDeTabela = std::vector<std::string>;

// One line per row, columns as wide as their widest cell (counted in characters, not
// bytes), separated by two blanks; trailing blanks are left out.
void EscreveTabela(const std::vector<LinhaDeTabela>& linhas, std::ostream& out);

}  // namespace velkor
