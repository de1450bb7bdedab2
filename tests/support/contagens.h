#pragma once
// What the tests count: the times a text holds a piece, the integer a query answers, and a
// schedule row's attempts and executed mark.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "db/connection.h"

namespace velkor::testing {

// How many times `trecho` starts in `texto`, overlapping ones included.
std::size_t Ocorrencias(const std::string& texto, const std::string& trecho);

// The first field of the query's first row as an integer: a COUNT(*), a MAX, a total.
std::int64_t Inteiro(Connection& dados, const std::string& sql,
                     const std::vector<Variant>& params = {});

// The attempt rows (TAREFA_AGENDAMENTO_EXECUCAO) of a schedule row.
std::int64_t Tentativas(Connection& dados, std::int32_t idAgendamento);
// Whether a schedule row carries its executed mark (EXECUCAO).
bool Executada(Connection& dados, std::int32_t idAgendamento);

}  // namespace velkor::testing
