/*
 * Writes scheduled work: one TAREFA_AGENDAMENTO row per schedule and TAREFA_AGENDAMENTO_PARAMETRO
 * rows for its named values. RegistraAgendamento fills in what the caller left open: a zero time
 * becomes the command's configured hour, and an equipment below 1 becomes the session's
 * IdEquipamentoPCServidor. It then finds or creates the TAREFA row of the kind, takes a key from
 * GEN_ID_AGENDAMENTO and inserts. The parameter writers need that key, so they are called after
 * it; both share one helper that logs the value and turns any exception into false.
 */
#include "task/agendamento.h"

#include <charconv>

#include "common/text.h"
#include "common/trace.h"
#include "common/url.h"
#include "session/auxiliar.h"
#include "data/database_utils.h"
#include "session/parametro.h"
#include "session/session.h"
#include "task/data_tarefa.h"
#include "task/utils.h"

namespace velkor {
namespace {

std::string DataHoraLog(DateTime moment) { return FormatDateTime("dd/MM/yyyy às hh:mm", moment); }

// Only a text that is wholly a number counts: "08" gives 8, while "8a", "" or a number too large
// for an int give 0.
int IntegerOrZero(const std::string& text) {
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return (ec == std::errc() && end == text.data() + text.size()) ? value : 0;
}

// The task's key; the task row is created on first use of the kind. 0 when it cannot be.
std::int32_t IdTarefa(const Trace& trace, Connection& db, TTipoTarefa FTipoTarefa) {
  trace.Step("Verifica", "Tipo de tarefa");
  // The same statement is run again after the insert, so the key read back is the one the database
  // gave the new row.
  std::string select = "SELECT ID_TAREFA FROM TAREFA WHERE TIPO = " +
                       QuotedStr(TipoTarefaToStr(FTipoTarefa)) + "; ";
  Dataset task = db.Select(select);
  if (task.IsEmpty()) {
    trace.Note("Registrar tipo de tarefa");
    db.Execute("INSERT INTO TAREFA (TIPO, NOME) VALUES (" + QuotedStr(TipoTarefaToStr(FTipoTarefa)) +
               ", " + QuotedStr(DescricaoFromTipoTarefa(FTipoTarefa)) + "); ");
    task = db.Select(select);
    // The insert did not throw but no row can be read back; 0 makes RegistraAgendamento return
    // false without writing a schedule.
    if (task.IsEmpty()) {
      trace.Note("Não foi possível registrar a tarefa");
      return 0;
    }
    trace.Detail("Identificador da tarefa", task.Field(0).AsString());
    trace.Note("Tarefa registrada com sucesso");
  } else {
    trace.Detail("Identificador da tarefa", task.Field(0).AsString());
  }
  return static_cast<std::int32_t>(task.Field(0).AsInteger());
}

}  // namespace

std::string TimestampSQL(DateTime moment) {
  return "TIMESTAMP " + QuotedStr(FormatDateTime("dd.MM.yyyy hh:mm:ss.zzz", moment));
}

// Example: "0830" at 07:00 gives today at 08:30, but at 09:15 it gives 09:15. An empty or
// non-numeric text reads as midnight, so the result is agora.
DateTime HoraConfiguradaDoComando(const std::string& valor, DateTime agora) {
  if (valor == "0") return agora;
  int hours = IntegerOrZero(valor.substr(0, 2));
  int minutes = valor.size() > 2 ? IntegerOrZero(valor.substr(2, 2)) : 0;
  LocalDateTime today = ToLocal(agora);
  // FromLocal of today's date is its local midnight; the configured hours and minutes are added to
  // that.
  DateTime configured = FromLocal(today.year, today.month, today.day) +
                        std::chrono::hours(hours) + std::chrono::minutes(minutes);
  return agora > configured ? agora : configured;
}

bool RegistraAgendamento(TDataTarefa& FDataTarefa, std::int32_t& FIdAgendamento,
                         std::int32_t FIdEquipamento, TTipoTarefa FTipoTarefa,
                         TTipoAgendamento FTipoAgendamento, TComando FComando,
                         DateTime FAgendamento, DateTime FExecucao) {
  Trace trace(FDataTarefa.Method("RegistraAgendamento"));
  trace.Detail("FIdAgendamento", FIdAgendamento);
  trace.Detail("FIdEquipamento", FIdEquipamento);
  trace.Detail("FTipoTarefa", TipoTarefaToStr(FTipoTarefa));
  trace.Detail("FTipoAgendamento", TipoAgendamentoToStr(FTipoAgendamento));
  trace.Detail("FComando", ComandoToStr(FComando));
  trace.Detail("FAgendamento", DataHoraLog(FAgendamento));
  trace.Detail("FExecucao", DataHoraLog(FExecucao));
  try {
    TDataSession& session = FDataTarefa.Sessao();
    Connection& db = FDataTarefa.ConDADOS();

    trace.Step("Verifica", "Data do agendamento");
    if (FAgendamento == kDataZero) {
      // Command value 3 reads the parameter TarefaAgendamentoHoraComando3; the default "0" passed
      // here keeps the time as now.
      std::string parametro =
          "TarefaAgendamentoHoraComando" + std::to_string(static_cast<int>(FComando));
      std::string valor = session.Parametros().Parametro(parametro, "0").AsString();
      trace.Detail(parametro, valor);
      FAgendamento = HoraConfiguradaDoComando(valor, Now());
    }
    trace.Detail("Agendado", FormatDateTime("dd/MM/yyyy", FAgendamento));

    trace.Step("Verifica", "Equipamento");
    if (FIdEquipamento < 1) FIdEquipamento = session.Aux().IdEquipamentoPCServidor();

    trace.Step("Verifica", "Execução");
    // Any date after kDataZero marks the row as already run; this flag alone decides whether
    // EXECUCAO gets a value.
    bool executado = FExecucao > kDataZero;
    if (executado) trace.Detail("Execução", FormatDateTime("dd/MM/yyyy", FExecucao));

    std::int32_t idTarefa = IdTarefa(trace, db, FTipoTarefa);
    if (idTarefa == 0) return false;

    trace.Step("Verifica", "Duplicidade de agendamento");
    // Only this command is checked for duplicates. A row with the same equipment, task, type,
    // command and exact timestamp makes the call succeed without writing anything, and
    // FIdAgendamento keeps the value it came in with.
    if (FComando == TComando::cmdApiWhatsappChecarNumero) {
      Dataset existing = db.Select(
          "SELECT ID_AGENDAMENTO FROM TAREFA_AGENDAMENTO WHERE (ID_EQUIPAMENTO = " +
          std::to_string(FIdEquipamento) + ") " + "AND   (ID_TAREFA = " + std::to_string(idTarefa) +
          ") " + "AND   (TIPO = " + QuotedStr(TipoAgendamentoToStr(FTipoAgendamento)) + ") " +
          "AND   (COMANDO = " + QuotedStr(ComandoToStr(FComando)) + ") " +
          "AND   (AGENDAMENTO = " + TimestampSQL(FAgendamento) + "); ");
      if (!existing.IsEmpty()) {
        trace.Note("Agendamento já existente");
        return true;
      }
    }

    trace.Step("Executa", "Registro do agendamento");
    FIdAgendamento = NovoID(db, "GEN_ID_AGENDAMENTO", 1);
    // IIF(0=0,NULL,...) stores NULL for a pending row even though the FExecucao timestamp is still
    // spelled out; pending rows are what SelecaoDaProximaTarefa later picks up.
    db.Execute(
        "INSERT INTO TAREFA_AGENDAMENTO (ID_AGENDAMENTO, ID_EQUIPAMENTO, ID_TAREFA, TIPO, "
        "COMANDO, DESCRICAO, AGENDAMENTO, EXECUCAO) VALUES (" +
        std::to_string(FIdAgendamento) + ", " + std::to_string(FIdEquipamento) + ", " +
        std::to_string(idTarefa) + ", " + QuotedStr(TipoAgendamentoToStr(FTipoAgendamento)) + ", " +
        QuotedStr(ComandoToStr(FComando)) + "," + QuotedStr(DescricaoFromComando(FComando)) + ", " +
        TimestampSQL(FAgendamento) + ", " + "IIF(" + (executado ? "1" : "0") + "=0,NULL, " +
        TimestampSQL(FExecucao) + ")); ");
    trace.Result(true);
    return true;
  } catch (const std::exception& e) {
    // Any failing statement, including the task-row insert, ends here, is logged and returns
    // false. If the generator had already run, FIdAgendamento may hold the new key even though no
    // row was written.
    trace.Error(e.what());
    return false;
  }
}

namespace {

// coluna names the typed value column and valorSQL is already an SQL literal for it; valorLog is
// only what the trace shows.
bool RegistraParametro(TDataTarefa& FDataTarefa, const char* method, std::int32_t FIdAgendamento,
                       const std::string& FParametro, const std::string& valorLog,
                       const std::string& coluna, const std::string& valorSQL) {
  Trace trace(FDataTarefa.Method(method));
  trace.Detail("FIdAgendamento", FIdAgendamento);
  trace.Detail("FParametro", FParametro);
  trace.Detail("FValor", valorLog);
  try {
    FDataTarefa.ConDADOS().Execute(
        "INSERT INTO TAREFA_AGENDAMENTO_PARAMETRO (ID_AGENDAMENTO, NOME, " + coluna + ") VALUES (" +
        std::to_string(FIdAgendamento) + ", " + QuotedStr(FParametro) + ", " + valorSQL + "); ");
    trace.Result(true);
    return true;
  } catch (const std::exception& e) {
    trace.Error(e.what());
    return false;
  }
}

}  // namespace

bool RegistraAgendamentoParametroString(TDataTarefa& FDataTarefa, std::int32_t FIdAgendamento,
                                        const std::string& FParametro, const std::string& FValor) {
  // An address (a download's URL) is logged without the credentials it may carry.
  const std::string valorLog =
      FValor.find("://") == std::string::npos ? FValor : UrlParaLog(FValor);
  // Only the trace is masked: VSTRING receives the whole quoted value.
  return RegistraParametro(FDataTarefa, "RegistraAgendamentoParametroString", FIdAgendamento,
                           FParametro, valorLog, "VSTRING", QuotedStr(FValor));
}

bool RegistraAgendamentoParametroInteger(TDataTarefa& FDataTarefa, std::int32_t FIdAgendamento,
                                         const std::string& FParametro, std::int32_t FValor) {
  // The integer goes unquoted into VINTEGER and is logged as the same text.
  return RegistraParametro(FDataTarefa, "RegistraAgendamentoParametroInteger", FIdAgendamento,
                           FParametro, std::to_string(FValor), "VINTEGER", std::to_string(FValor));
}

}  // namespace velkor
