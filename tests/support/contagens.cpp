/*
 * Small counts the tests read: how often a piece occurs in a text, found by plain search, and
 * integers or null checks from the first field of a query on a Connection.
 */
#include "support/contagens.h"

namespace velkor::testing {

std::size_t Ocorrencias(const std::string& texto, const std::string& trecho) {
  std::size_t n = 0;
  // The next search starts one past the last hit, not past its end: "aa" in "aaa" is found at 0
  // and at 1, so the count is 2.
  for (auto at = texto.find(trecho); at != std::string::npos; at = texto.find(trecho, at + 1)) ++n;
  return n;
}

std::int64_t Inteiro(Connection& dados, const std::string& sql,
                     const std::vector<Variant>& params) {
  return dados.Select(sql, params).Field(0).AsInteger();
}

std::int64_t Tentativas(Connection& dados, std::int32_t idAgendamento) {
  return Inteiro(dados, "SELECT COUNT(*) FROM TAREFA_AGENDAMENTO_EXECUCAO WHERE ID_AGENDAMENTO = ?",
                 {idAgendamento});
}

bool Executada(Connection& dados, std::int32_t idAgendamento) {
  return !dados
              .Select("SELECT EXECUCAO FROM TAREFA_AGENDAMENTO WHERE ID_AGENDAMENTO = ?",
                      {idAgendamento})
              .Field(0)
              .IsNull();
}

}  // namespace velkor::testing
