#pragma once
// The rows of one person that the company and user records keep in memory: its PESSOAS
// row, its PESSOA_REGISTRO row and the CIDADES row of its municipality. A select that
// fails is logged and leaves its table empty, so the values then read 0 or empty.

#include <string>

#include "db/dataset.h"
#include "db/variant.h"

namespace velkor {

class Connection;

// The column's value in the table's current row; null when the table has no row or no such
// column.
Variant ValorCampo(const Dataset& FClient, const std::string& FCampo);
// The same as an integer (0 when empty or not a number), a switch (not 0) or a text.
int InteiroDe(const Dataset& FClient, const std::string& FCampo);
bool LigadoEm(const Dataset& FClient, const std::string& FCampo);
std::string TextoDe(const Dataset& FClient, const std::string& FCampo);

class TSessionPessoa {
 public:
  // The person with the identifier, or the first of the identifiers (already validated
  // decimal numbers separated by commas) when FLista is set.
  void Carrega(Connection& FConnection, const std::string& FIdPessoa, bool FLista);

  int IdPessoa() const;
  std::string CNPJCPF() const;
  std::string IE() const;
  std::string Nome() const;
  std::string Fantasia() const;
  int IdEstado() const;
  std::string UF() const;
  std::string IdwPessoa() const;
  int CRT() const;

 private:
  Dataset pessoa_, registro_, cidade_;
};

}  // namespace velkor
