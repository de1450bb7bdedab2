#pragma once
// The only way schedule rows and their parameters are written, by the verification rules
// and by feature operations alike. Their trace lines are the task module's
// ("DataTarefa.RegistraAgendamento"), whoever writes the row.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "common/clock.h"
#include "queue/modelo.h"

namespace velkor {

class Connection;
class TDataSession;

// A zero date-time (DateTime{}): FAgendamento takes the command's configured time of day,
// FExecucao writes the row as pending.
inline constexpr DateTime kDataZero{};

// Writes the schedule row (and the task row on first use of a kind) through the session's
// main connection; the new key goes to FIdAgendamento. False when the task row could not be
// made (logged); a failure of the database raises.
[[nodiscard]] bool RegistraAgendamento(TDataSession& FSessao, std::int32_t& FIdAgendamento,
                                       std::int32_t FIdEquipamento, TTipoTarefa FTipoTarefa,
                                       TTipoAgendamento FTipoAgendamento, TComando FComando,
                                       DateTime FAgendamento, DateTime FExecucao);

[[nodiscard]] bool RegistraAgendamentoParametroString(Connection& FConexao,
                                                      std::int32_t FIdAgendamento,
                                                      const std::string& FParametro,
                                                      const std::string& FValor);

[[nodiscard]] bool RegistraAgendamentoParametroInteger(Connection& FConexao,
                                                       std::int32_t FIdAgendamento,
                                                       const std::string& FParametro,
                                                       std::int32_t FValor);

// One named parameter of a schedule row: text (VSTRING) or integer (VINTEGER).
struct ParametroDoAgendamento {
  std::string nome;
  std::variant<std::string, std::int32_t> valor;
};
using ParametrosDoAgendamento = std::vector<ParametroDoAgendamento>;

// Each writes one parameter: false, logged, when its name or value does not fit its column;
// a failure of the database raises.

// The parameters in order; false at the first that does not fit (logged).
[[nodiscard]] bool RegistraParametrosDoAgendamento(Connection& FConexao,
                                                   std::int32_t FIdAgendamento,
                                                   const ParametrosDoAgendamento& FParametros);

// A pending one-off row of the kind for this machine (the session's equipment), then its
// parameters; false at the first refusal (logged), and a failure of the database raises. The
// caller that needs the row and its parameters both or neither holds a
// Connection::Transaction.
[[nodiscard]] bool RegistraAgendamentoUnico(TDataSession& FSessao, TTipoTarefa FTipoTarefa,
                                            TComando FComando, DateTime FAgendamento,
                                            const ParametrosDoAgendamento& FParametros);

// A date-time as the statements write it: TIMESTAMP 'dd.MM.yyyy hh:mm:ss.zzz'.
std::string TimestampSQL(DateTime moment);

// The time of day configured for a command ("TarefaAgendamentoHoraComando<n>" as HHMM; "0"
// or missing: now); never earlier than now.
DateTime HoraConfiguradaDoComando(const std::string& valor, DateTime agora);

}  // namespace velkor
