/*
 * Writes schedule rows of the task queue and their named parameters as SQL statements on a
 * Connection. RegistraAgendamento fills in defaults (the command's configured time when no date is
 * given, the IdEquipamentoPCServidor equipment when none is given), then finds or creates the task
 * row for the kind through IdTarefa. It skips a duplicate only for the number-check command, then
 * takes a key from a generator and inserts the row. The parameter writers share RegistraParametro,
 * which turns a value the column cannot hold into a logged false and lets other database errors
 * raise; RegistraAgendamentoUnico chains the row and its parameters.
 */
#include "queue/agendamento.h"

#include <charconv>

#include "common/text.h"
#include "common/trace.h"
#include "common/url.h"
#include "data/database_utils.h"
#include "db/connection.h"
#include "db/database_error.h"
#include "queue/nomes.h"
#include "session/auxiliar.h"
#include "session/equipamento.h"
#include "session/parametro.h"
#include "session/session.h"

namespace velkor {
namespace {

// The trace name of the queue's writes: support staff know them as the task module's.
std::string Metodo(const std::string& metodo) { return "DataTarefa." + metodo; }

// Formats a moment for trace lines only; the statements use TimestampSQL instead.
std::string DataHoraLog(DateTime moment) { return FormatDateTime("dd/MM/yyyy às hh:mm", moment); }

// Parses the whole text as a decimal int. Leftover characters, empty text or overflow all give 0,
// so "9x" and "" both read as 0.
int IntegerOrZero(const std::string& text) {
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return (ec == std::errc() && end == text.data() + text.size()) ? value : 0;
}

// The task's key; the task row is created on first use of the kind. 0 when it cannot be.
std::int32_t IdTarefa(const Trace& trace, Connection& db, TTipoTarefa FTipoTarefa) {
  trace.Step("Verifica", "Tipo de tarefa");
  // The task row is found by the kind's member name, and only the first row of the result is read.
  std::string select = "SELECT ID_TAREFA FROM TAREFA WHERE TIPO = " +
                       QuotedStr(TipoTarefaToStr(FTipoTarefa)) + "; ";
  Dataset task = db.Select(select);
  // An empty result means first use of this kind: a row named by DescricaoFromTipoTarefa is
  // inserted.
  if (task.IsEmpty()) {
    trace.Note("Registrar tipo de tarefa");
    db.Execute("INSERT INTO TAREFA (TIPO, NOME) VALUES (" + QuotedStr(TipoTarefaToStr(FTipoTarefa)) +
               ", " + QuotedStr(DescricaoFromTipoTarefa(FTipoTarefa)) + "); ");
    // Selecting again gives the key the database assigned; if it is still empty, the caller gets 0
    // and writes nothing more.
    task = db.Select(select);
    if (task.IsEmpty()) {
      trace.Note("Não foi possível registrar a tarefa");
      return 0;
    }
    trace.Detail("Identificador da tarefa", task.Field(0).AsString());
    trace.Note("Tarefa registrada com sucesso");
  } else {
    trace.Detail("Identificador da tarefa", task.Field(0).AsString());
  }
  // The integer field is narrowed to the 32-bit key type the callers use.
  return static_cast<std::int32_t>(task.Field(0).AsInteger());
}

}  // namespace

// The day-first pattern with milliseconds; a moment at 14:03:09.250 ends in "14:03:09.250'". Both
// the duplicate query and the insert use it.
std::string TimestampSQL(DateTime moment) {
  return "TIMESTAMP " + QuotedStr(FormatDateTime("dd.MM.yyyy hh:mm:ss.zzz", moment));
}

// Hours come from the first two characters and minutes from the next two; they are added to local
// midnight of agora's day, and the later of that and agora is kept. "0730" at 06:00 gives 07:30
// today, but at 08:00 it gives agora, so a past time runs at once rather than tomorrow. A lone "7"
// reads as 07:00; unparsable parts count as 0.
DateTime HoraConfiguradaDoComando(const std::string& valor, DateTime agora) {
  if (valor == "0") return agora;
  int hours = IntegerOrZero(valor.substr(0, 2));
  int minutes = valor.size() > 2 ? IntegerOrZero(valor.substr(2, 2)) : 0;
  LocalDateTime today = ToLocal(agora);
  DateTime configured = FromLocal(today.year, today.month, today.day) +
                        std::chrono::hours(hours) + std::chrono::minutes(minutes);
  return agora > configured ? agora : configured;
}

// FIdAgendamento is written only when a new row is inserted; on the duplicate path it keeps the
// value the caller passed in.
bool RegistraAgendamento(TDataSession& FSessao, std::int32_t& FIdAgendamento,
                         std::int32_t FIdEquipamento, TTipoTarefa FTipoTarefa,
                         TTipoAgendamento FTipoAgendamento, TComando FComando,
                         DateTime FAgendamento, DateTime FExecucao) {
  Trace trace(Metodo("RegistraAgendamento"));
  trace.Detail("FIdAgendamento", FIdAgendamento);
  trace.Detail("FIdEquipamento", FIdEquipamento);
  trace.Detail("FTipoTarefa", TipoTarefaToStr(FTipoTarefa));
  trace.Detail("FTipoAgendamento", TipoAgendamentoToStr(FTipoAgendamento));
  trace.Detail("FComando", ComandoToStr(FComando));
  trace.Detail("FAgendamento", DataHoraLog(FAgendamento));
  trace.Detail("FExecucao", DataHoraLog(FExecucao));
  TDataSession& session = FSessao;
  Connection& db = FSessao.ConDADOS();

  trace.Step("Verifica", "Data do agendamento");
  // The parameter name carries the command's number, e.g. TarefaAgendamentoHoraComando43 for
  // cmdApiWhatsappChecarNumero. Its default "0" makes the row due now.
  if (FAgendamento == kDataZero) {
    std::string parametro =
        "TarefaAgendamentoHoraComando" + std::to_string(static_cast<int>(FComando));
    std::string valor = session.Parametros().Parametro(parametro, "0").AsString();
    trace.Detail(parametro, valor);
    FAgendamento = HoraConfiguradaDoComando(valor, Now());
  }
  // Only the day is traced, though the row keeps the full time.
  trace.Detail("Agendado", FormatDateTime("dd/MM/yyyy", FAgendamento));

  trace.Step("Verifica", "Equipamento");
  // Any key below 1, zero or negative, is replaced by the session's IdEquipamentoPCServidor.
  if (FIdEquipamento < 1) FIdEquipamento = session.Aux().IdEquipamentoPCServidor();

  trace.Step("Verifica", "Execução");
  // Only a date after kDataZero counts as executed; otherwise the row is inserted pending.
  bool executado = FExecucao > kDataZero;
  if (executado) trace.Detail("Execução", FormatDateTime("dd/MM/yyyy", FExecucao));

  // If the task row cannot be had, the function stops here before any schedule row is written.
  std::int32_t idTarefa = IdTarefa(trace, db, FTipoTarefa);
  if (idTarefa == 0) return false;

  trace.Step("Verifica", "Duplicidade de agendamento");
  // This command alone is checked for duplicates: same equipment, task, kind, command and exact
  // timestamp. A match returns true without inserting; every other command inserts a new row on
  // each call.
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
  // The key is drawn from the generator before the insert, so it is known without reading the row
  // back.
  FIdAgendamento = NovoID(db, "GEN_ID_AGENDAMENTO", 1);
  // IIF(flag=0, NULL, timestamp) puts NULL in EXECUCAO for a pending row. TimestampSQL(FExecucao)
  // is built in both cases.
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
}

namespace {

// Shared body of both writers: coluna picks VSTRING or VINTEGER, valorSQL is already SQL text
// (quoted or a bare number), and valorLog is what the trace shows.
bool RegistraParametro(Connection& FConexao, const char* method, std::int32_t FIdAgendamento,
                       const std::string& FParametro, const std::string& valorLog,
                       const std::string& coluna, const std::string& valorSQL) {
  Trace trace(Metodo(method));
  trace.Detail("FIdAgendamento", FIdAgendamento);
  trace.Detail("FParametro", FParametro);
  trace.Detail("FValor", valorLog);
  try {
    FConexao.Execute(
        "INSERT INTO TAREFA_AGENDAMENTO_PARAMETRO (ID_AGENDAMENTO, NOME, " + coluna + ") VALUES (" +
        std::to_string(FIdAgendamento) + ", " + QuotedStr(FParametro) + ", " + valorSQL + "); ");
  } catch (const DatabaseError& e) {
    // A name or value the column cannot hold is the database's refusal of this parameter;
    // any other failure of the database raises.
    if (!e.IsValueDoesNotFit()) throw;
    trace.Error(e.what());
    return false;
  }
  trace.Result(true);
  return true;
}

}  // namespace

// The "://" test only changes the logged text; the statement always stores FValor as given.
bool RegistraAgendamentoParametroString(Connection& FConexao, std::int32_t FIdAgendamento,
                                        const std::string& FParametro, const std::string& FValor) {
  // An address (a download's URL) is logged without the credentials it may carry.
  const std::string valorLog =
      FValor.find("://") == std::string::npos ? FValor : UrlParaLog(FValor);
  return RegistraParametro(FConexao, "RegistraAgendamentoParametroString", FIdAgendamento,
                           FParametro, valorLog, "VSTRING", QuotedStr(FValor));
}

// The number is the same text in the log and in the statement.
bool RegistraAgendamentoParametroInteger(Connection& FConexao, std::int32_t FIdAgendamento,
                                         const std::string& FParametro, std::int32_t FValor) {
  return RegistraParametro(FConexao, "RegistraAgendamentoParametroInteger", FIdAgendamento,
                           FParametro, std::to_string(FValor), "VINTEGER", std::to_string(FValor));
}

// Parameters are written in vector order. Those before a refused one stay written, so the caller's
// transaction decides whether they remain.
bool RegistraParametrosDoAgendamento(Connection& FConexao, std::int32_t FIdAgendamento,
                                     const ParametrosDoAgendamento& FParametros) {
  for (const ParametroDoAgendamento& p : FParametros) {
    // The variant's held alternative picks the writer: text goes to VSTRING, int32 to VINTEGER.
    const bool escrito = std::holds_alternative<std::string>(p.valor)
                             ? RegistraAgendamentoParametroString(FConexao, FIdAgendamento, p.nome,
                                                                  std::get<std::string>(p.valor))
                             : RegistraAgendamentoParametroInteger(FConexao, FIdAgendamento, p.nome,
                                                                   std::get<std::int32_t>(p.valor));
    if (!escrito) return false;
  }
  return true;
}

bool RegistraAgendamentoUnico(TDataSession& FSessao, TTipoTarefa FTipoTarefa, TComando FComando,
                              DateTime FAgendamento, const ParametrosDoAgendamento& FParametros) {
  // The key RegistraAgendamento writes into id is the one the parameters are attached to. The &&
  // skips the parameters when the row step returns false; the row is always one-off (tagUnico) and
  // pending (kDataZero).
  std::int32_t id = 0;
  return RegistraAgendamento(FSessao, id, FSessao.Equipamento().EquiptoPC().IdEquipamento,
                             FTipoTarefa, TTipoAgendamento::tagUnico, FComando, FAgendamento,
                             kDataZero) &&
         RegistraParametrosDoAgendamento(FSessao.ConDADOS(), id, FParametros);
}

}  // namespace velkor
