/*
 * Creates the table and fills it with `linhas` rows of GEN_UUID bytes in one EXECUTE BLOCK, so the
 * whole loop runs in the database as a single statement.
 */
#include "support/dados_aleatorios.h"

#include <string>

namespace velkor::testing {

void InsereDadosAleatorios(Connection& conexao, int linhas) {
  conexao.Execute("CREATE TABLE PROVA_ALEATORIOS (DADO CHAR(16) CHARACTER SET OCTETS)");
  conexao.Execute(
      "EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < " + std::to_string(linhas) +
      ") DO BEGIN INSERT INTO PROVA_ALEATORIOS VALUES (GEN_UUID()); I = I + 1; END END");
}

}  // namespace velkor::testing
