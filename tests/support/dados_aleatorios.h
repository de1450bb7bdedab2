#pragma once
// Rows of random bytes in a database, so that its backup is as large as a test needs: no
// archiver packs them, so the archive grows by about 17 bytes per row.

#include "db/connection.h"

namespace velkor::testing {

void InsereDadosAleatorios(Connection& conexao, int linhas);

}  // namespace velkor::testing
