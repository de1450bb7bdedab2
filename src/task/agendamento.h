#pragma once
// The only way schedule rows and their parameters are written, by the verification rules
// and by feature operations alike.

#include <cstdint>
#include <string>

#include "common/clock.h"
#include "task/modelo.h"

namespace velkor {

class TDataTarefa;

// A zero date-time (DateTime{}): FAgendamento takes the command's configured time of day,
// FExecucao writes the row as pending.
inline constexpr DateTime kDataZero{};

// Writes the schedule row (and the task row on first use of a kind); the new key goes to
// FIdAgendamento. False when anything failed (logged).
[[nodiscard]] bool RegistraAgendamento(TDataTarefa& FDataTarefa, std::int32_t& FIdAgendamento,
                                       std::int32_t FIdEquipamento, TTipoTarefa FTipoTarefa,
                                       TTipoAgendamento FTipoAgendamento, TComando FComando,
                                       DateTime FAgendamento, DateTime FExecucao);

[[nodiscard]] bool RegistraAgendamentoParametroString(TDataTarefa& FDataTarefa, std::int32_t FIdAgendamento,
                                                      const std::string& FParametro,
                                                      const std::string& FValor);

[[nodiscard]] bool RegistraAgendamentoParametroInteger(TDataTarefa& FDataTarefa, std::int32_t FIdAgendamento,
                                                       const std::string& FParametro, std::int32_t FValor);

// A date-time as the statements write it: TIMESTAMP 'dd.MM.yyyy hh:mm:ss.zzz'.
std::string TimestampSQL(DateTime moment);

// The time of day configured for a command ("TarefaAgendamentoHoraComando<n>" as HHMM; "0"
// or missing: now); never earlier than now.
DateTime HoraConfiguradaDoComando(const std::string& valor, DateTime agora);

}  // namespace velkor
