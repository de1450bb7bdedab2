/*
 * Concludes a schedule row on the caller's connection. ConcluiAgendamento sets EXECUCAO only where
 * it is still NULL, and only when that update touched a row does it insert an attempt record, so a
 * second call writes nothing.
 */
#include "queue/conclusao.h"

#include <string>

#include "common/log.h"
#include "db/connection.h"

namespace velkor {

std::int64_t MarcaExecutado(Connection& FConexao, const TAgendamento& FAgendamento) {
  return FConexao.Execute(
      "UPDATE TAREFA_AGENDAMENTO SET EXECUCAO = CURRENT_TIMESTAMP WHERE ID_AGENDAMENTO = " +
      std::to_string(FAgendamento.FId) + " AND EXECUCAO IS NULL; ");
}

void AdicionarTentativaExecucao(Connection& FConexao, const TAgendamento& FAgendamento) {
  // The logged number is the row's earlier attempt count plus one.
  AdicionaLog("-Tentativa: " + std::to_string(FAgendamento.FTentativas + 1) + ";");
  FConexao.Execute(
      "INSERT INTO TAREFA_AGENDAMENTO_EXECUCAO (ID_AGENDAMENTO,DATAHORA,FINALIZADA) VALUES (" +
      std::to_string(FAgendamento.FId) + ",CURRENT_TIMESTAMP,0); ");
}

bool ConcluiAgendamento(Connection& FConexao, const TAgendamento& FAgendamento) {
  if (FAgendamento.FId <= 0) return false;
  if (MarcaExecutado(FConexao, FAgendamento) == 0) return false;
  AdicionarTentativaExecucao(FConexao, FAgendamento);
  return true;
}

}  // namespace velkor
