#pragma once
// The end of a schedule row's run: its executed mark and its attempt rows. The handler frame
// concludes a row whose operation succeeded; an operation whose last write is the row of
// what follows (or any write that must not happen twice) concludes its own row in that
// write's commit, and the frame then finds it concluded and writes nothing more.

#include <cstdint>

#include "queue/modelo.h"

namespace velkor {

class Connection;

// "UPDATE TAREFA_AGENDAMENTO SET EXECUCAO = CURRENT_TIMESTAMP WHERE ID_AGENDAMENTO = <id>"
// for a row not yet marked; the number of rows marked (0 or 1).
std::int64_t MarcaExecutado(Connection& FConexao, const TAgendamento& FAgendamento);

// Records one attempt of the row ("-Tentativa: N;"); errors propagate.
void AdicionarTentativaExecucao(Connection& FConexao, const TAgendamento& FAgendamento);

// Marks the row executed with its attempt, inside the transaction the caller has open (so
// that a stop never leaves an operation's last writes without the mark, nor the mark
// without them). False, with nothing written, for a row already marked or without a key
// (an operation run outside the queue). Errors propagate.
[[nodiscard]] bool ConcluiAgendamento(Connection& FConexao, const TAgendamento& FAgendamento);

}  // namespace velkor
