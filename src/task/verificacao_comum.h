#pragma once
// What every verification rule shares: the frame (entry and exit lines, the switches, the
// equipment step, the result and error lines), the test for a schedule row that already
// exists for today, the day markers of SISTEMA_REGISTRO and the registration of a row with
// its parameters on this machine's equipment.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/clock.h"
#include "common/file_version.h"
#include "common/resultado.h"
#include "db/variant.h"
#include "queue/agendamento.h"
#include "queue/modelo.h"

namespace velkor {

class TDataSession;
class TDataTarefa;
class Trace;

// The machines a rule acts on.
enum class EquipamentoDaRegra {
  Todos,        // every machine keeps its own work (no equipment step)
  Central,      // the machine that holds the main database (Servidor flag)
  ServidorWeb,  // the maker's web server (ServidorWeb flag)
};

// A parameter that must equal 1 for the rule to go on.
struct ChaveDaRegra {
  std::string parametro;
  int padrao = 1;
  std::string passo = "Parâmetro";                             // "-Verifica: <passo>;"
  std::string desligada = "Verificação da tarefa desativada";  // logged when it is off
};

struct DefinicaoDaRegra {
  std::string nome;                  // "VerificaTarefasRegistro": <Name>.<nome> in the trace
  std::vector<ChaveDaRegra> chaves;  // tested in this order
  EquipamentoDaRegra equipamento = EquipamentoDaRegra::Central;
  bool capturaErros = true;          // false: errors go on to the service's tick
};

// The schedule row a rule looks for before writing one.
struct AgendamentoProcurado {
  TTipoTarefa tarefa = TTipoTarefa::ttaNenhum;
  TComando comando = TComando::cmdNenhum;
  TTipoAgendamento tipo = TTipoAgendamento::tagNenhum;
  // The head also selects AGENDAMENTO, and a row found is logged with its time.
  bool comHorario = false;
  // What follows the kind, task, command and schedule kind, ending with "; ".
  std::string condicao;
};

// The conditions on the row's date, as the statements write them.
// "AND   (CAST(agd.AGENDAMENTO AS DATE) = CURRENT_DATE); ", or with the further condition
// (ending with "; ") after the date.
std::string CondicaoDoDia(const std::string& FCondicaoAdicional = "");
// "AND   ((SELECT prm.VSTRING ... prm.NOME = <nome>) = <valor>); "
std::string CondicaoDoParametro(const std::string& FNome, const std::string& FValor);
// The same on VINTEGER, the value in decimal.
std::string CondicaoDoParametro(const std::string& FNome, std::int32_t FValor);

// The whole statement of the test for the row on the equipment.
std::string SelecaoDoAgendamento(const AgendamentoProcurado& FProcurado, std::int32_t FIdEquipamento);

// The marker for a date: prefix + yyyyMMdd (local date).
std::string MarcadorDoDia(const std::string& FPrefixo, DateTime FData);
// The marker for a month: prefix + yyyyMM.
std::string MarcadorDoMes(const std::string& FPrefixo, DateTime FData);

// "dd/MM/yyyy às hh:mm", as the rules log schedule times.
std::string DataHoraAgendamento(DateTime FData);

// Today at 00:00 plus the given days (local time).
DateTime DiaAtual(DateTime FAgora, int FDias = 0);

// Hours and minutes of a time of day written HHMM ("0730"): the first two and the next two
// characters; a part that is not a number counts as 0.
std::chrono::minutes HorarioHHMM(const std::string& FValor);

// The integer of a parameter's value; a value that is not an integer counts as 0.
std::int64_t InteiroDoParametro(const Variant& FValor);

// A verification in progress: the rule's own steps work through it.
class Verificacao {
 public:
  Verificacao(TDataTarefa& FDataTarefa, const Trace& FTrace);

  TDataTarefa& DataTarefa() const { return dataTarefa_; }
  TDataSession& Sessao() const;
  const Trace& Log() const { return trace_; }

  // This machine's equipment: every row a rule writes is run by this machine.
  std::int32_t IdEquipamento() const;

  Variant Parametro(const std::string& FParametro, const Variant& FPadrao) const;

  // The frame's steps: false (logged) when the switch is off or the machine is not the
  // rule's.
  bool ChaveLigada(const ChaveDaRegra& FChave) const;
  bool EquipamentoDaRegraOK(EquipamentoDaRegra FEquipamento) const;

  // Whether the marker exists in SISTEMA_REGISTRO / writes it.
  bool ExisteMarcador(const std::string& FMarcador) const;
  // The same for a day's marker, which an immediate run (`tick --now`) ignores, with a line.
  bool ExisteMarcadorDoDia(const std::string& FMarcador) const;
  void GravaMarcador(const std::string& FMarcador) const;

  // The key of the row the test finds (logged as existing), or nothing.
  std::optional<std::int32_t> AgendamentoExistente(const AgendamentoProcurado& FProcurado) const;

  // Writes the row on this machine's equipment as pending, then its parameters in order,
  // in one transaction: false, with nothing written, at the first refusal; a failure of the
  // database raises, with nothing written either.
  bool Registra(TTipoTarefa FTipoTarefa, TTipoAgendamento FTipoAgendamento, TComando FComando,
                DateTime FAgendamento, const ParametrosDoAgendamento& FParametros = {}) const;

  // The test, and the registration when no row was found; false only when the
  // registration failed.
  bool RegistraSeNaoExiste(const AgendamentoProcurado& FProcurado, DateTime FAgendamento,
                           const ParametrosDoAgendamento& FParametros = {}) const;

  // Work the rule leaves undone on purpose (a setting off, messages too old): the line
  // naming the setting or row is logged, and the rule's result says it (held back).
  void Impede(const std::string& FMotivo);
  const std::string& Impedimentos() const { return impedimentos_; }

 private:
  TDataTarefa& dataTarefa_;
  const Trace& trace_;
  std::string impedimentos_;
};

using PassosDaRegra = std::function<bool(Verificacao&)>;

// Runs a rule in the frame: entry line, switches, equipment step, the rule's own steps,
// then the result line; an error is logged and gives a failure unless the rule lets it
// through.
Resultado ExecutaRegra(TDataTarefa& FDataTarefa, const DefinicaoDaRegra& FRegra,
                       const PassosDaRegra& FPassos);

}  // namespace velkor
