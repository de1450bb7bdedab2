#pragma once
// Library surface: read only by the permission checks (permissao.h), which no service calls;
// kept with tests/session/permissao_test.cpp.
// Display names of the suite's permission codes (MSSCC: module, section, command).

#include <string>
#include <vector>

namespace velkor {

// "Módulo: Seção: Comando" for a section command, "Módulo: Total" for a module total,
// "Sistema: ..." for the system codes; empty for a code the suite does not know.
std::string NomeFromPermissao(int code);

// Every known code, in ascending order.
std::vector<int> CodigosPermissao();

}  // namespace velkor
