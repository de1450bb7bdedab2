/*
 * Picks, claims and runs this machine's next scheduled task of one kind, and runs the kind's
 * verification rule. ExecutaTarefa refuses while another host has this machine's code. Otherwise
 * it selects one due row into cdsExecAgendamento_, claims it with Reserva and checks it is still
 * pending. It then reads its parameters into cdsAgendParametro_, builds a TTarefa from both and
 * hands it to the kind's handler. CarregaTarefa and CarregaParametros read those two member
 * datasets, so they only work after ExecutaTarefa has filled them; imediata_ and entregues_
 * persist between calls and shape each selection.
 */
#include "task/data_tarefa.h"

#include "common/log.h"
#include "common/text.h"
#include "common/trace.h"
#include "common/utf8.h"
#include "data/database_utils.h"
#include "queue/reserva.h"
#include "session/equipamento.h"
#include "session/presenca.h"
#include "session/session.h"
#include "task/execucao.h"
#include "queue/nomes.h"
#include "task/verificacao.h"

namespace velkor {
namespace {

std::string Data(DateTime t) { return FormatDateTime("dd/MM/yyyy hh:mm:ss.zzz", t); }

// A null column reads as the zero date-time, the same value kDataZero stands for.
DateTime DateTimeOrZero(const Variant& v) { return v.IsNull() ? DateTime{} : v.AsDateTime(); }

// Another live host with this machine's code, started earlier, does this code's work.
bool EquipamentoLivre(const Trace& trace) {
  const SituacaoPresenca presenca = PresencaHost::DoProcesso().Situacao();
  if (presenca.PodeTrabalhar()) return true;
  trace.Note("Equipamento " + presenca.codigo + " em uso por " +
             DescreveHost(*presenca.mesmoCodigo) + ": nenhuma tarefa executada");
  return false;
}

// No row was handed over, for this reason.
ExecucaoDaTarefa SemEntrega(const std::string& motivo) {
  // Both results carry the refusal: the row was not handed over and no handler ran.
  return {Resultado::Recusado(motivo), Resultado::Recusado(motivo)};
}

}  // namespace

TDataTarefa::TDataTarefa(TDataSession& session) : TDataPadrao(session, "DataTarefa") {
  Trace trace(Method("DataModuleCreate"));
  tarefaDoModulo_ = std::make_unique<TTarefa>();
  trace.ResultOK();
}

TDataTarefa::~TDataTarefa() {
  Trace trace(Method("DataModuleDestroy"));
  tarefaDoModulo_.reset();
  trace.ResultOK();
}

// Example of the spacing: a row scheduled or last tried 130 minutes ago gives (1+2)*3 = 9, so it
// is picked while it has fewer than 9 attempts; within its first hour the limit is 3. FImediata
// drops this limit.
std::string TDataTarefa::SelecaoDaProximaTarefa(std::int32_t FIdEquipamento,
                                                TTipoTarefa FTipoTarefa, bool FImediata,
                                                const std::vector<std::int32_t>& FEntregues) {
  std::string espacamento =
      FImediata ? std::string()
                : "AND   (COALESCE(TENTATIVAS,0) < "
                  "((1+TRUNC(DATEDIFF(MINUTE,COALESCE(TENTATIVA,AGENDAMENTO),CURRENT_TIMESTAMP)/"
                  "60))*3)) ";
  std::string entregues;
  // Delivered keys 5 and 8 add a NOT IN (5, 8) condition on ID_AGENDAMENTO; an empty list adds
  // nothing.
  for (std::int32_t id : FEntregues)
    entregues += (entregues.empty() ? "AND   (ID_AGENDAMENTO NOT IN (" : ", ") + std::to_string(id);
  if (!entregues.empty()) entregues += ")) ";
  // Only unexecuted rows scheduled for today, for this equipment and this kind, are candidates,
  // and the earliest one wins.
  return "SELECT FIRST 1 * FROM VIEW_GRID_AGENDAMENTO WHERE (EXECUCAO IS NULL) AND   "
         "(CAST(AGENDAMENTO AS DATE) = CURRENT_DATE) AND   (ID_EQUIPAMENTO = " +
         std::to_string(FIdEquipamento) + ") " + espacamento + entregues +
         "AND   (TIPO_TAREFA = " + QuotedStr(TipoTarefaToStr(FTipoTarefa)) + ") " +
         "ORDER BY AGENDAMENTO ASC; ";
}

Resultado TDataTarefa::VerificaTarefa(TTipoTarefa FTipoTarefa) {
  Trace trace(Method("VerificaTarefa"));
  trace.Detail("FTipoTarefa", TipoTarefaToStr(FTipoTarefa));
  if (!EquipamentoLivre(trace)) return Resultado::Recusado("Equipamento em uso por outro host");
  // A kind without a rule passes; a rule's refusal is returned as it came.
  if (RegraDeVerificacao regra = RegraDoTipo(FTipoTarefa)) {
    Resultado daRegra = regra(*this);
    if (!daRegra) return daRegra;
  }
  trace.Result(true);
  return Resultado::Feito();
}

// Reads the current row of cdsExecAgendamento_, which ExecutaTarefa has already positioned on the
// claimed row.
void TDataTarefa::CarregaTarefa(const Trace& trace, TTarefa& tarefa) {
  const Dataset& row = cdsExecAgendamento_;
  trace.Step("Prepara", "Dados da tarefa");
  tarefa.FId = static_cast<std::int32_t>(row.FieldByName("ID_TAREFA").AsInteger());
  tarefa.FTpTarefa = StrToTipoTarefa(row.FieldByName("TIPO_TAREFA").AsString());
  tarefa.FNome = row.FieldByName("TAREFA").AsString();
  trace.Detail("FTarefa.Id", tarefa.FId);
  trace.Detail("FTarefa.TpTarefa", NumeroENome(tarefa.FTpTarefa));
  trace.Detail("FTarefa.Nome", tarefa.FNome);

  trace.Step("Prepara", "Dados do agendamento");
  TAgendamento& a = tarefa.FAgendamento;
  a.FId = static_cast<std::int32_t>(row.FieldByName("ID_AGENDAMENTO").AsInteger());
  a.FTpAgendamento = StrToTipoAgendamento(row.FieldByName("TIPO").AsString());
  a.FComando = StrToComando(row.FieldByName("COMANDO").AsString());
  a.FDescricao = row.FieldByName("DESCRICAO").AsString();
  a.FAgendamento = DateTimeOrZero(row.FieldByName("AGENDAMENTO"));
  a.FTentativas = static_cast<std::int32_t>(row.FieldByName("TENTATIVAS").AsInteger());
  trace.Detail("FTarefa.Agendamento.Id", a.FId);
  trace.Detail("FTarefa.Agendamento.TpAgendamento", NumeroENome(a.FTpAgendamento));
  trace.Detail("FTarefa.Agendamento.Comando", NumeroENome(a.FComando));
  trace.Detail("FTarefa.Agendamento.Descricao", a.FDescricao);
  trace.Detail("FTarefa.Agendamento.Agendamento", Data(a.FAgendamento));
  trace.Detail("FTarefa.Agendamento.Tentativas", a.FTentativas);
}

void TDataTarefa::CarregaParametros(const Trace& trace, TTarefa& tarefa) {
  Dataset& rows = cdsAgendParametro_;
  for (rows.First(); !rows.Eof(); rows.Next()) {
    TAgendamento::TParametro p;
    p.Nome = rows.FieldByName("NOME").AsString();
    // Rows with a blank name are skipped; every typed column is read for each parameter, and null
    // dates become the zero date-time.
    if (Trim(p.Nome).empty()) continue;
    p.vString = rows.FieldByName("VSTRING").AsString();
    p.vFloat = rows.FieldByName("VFLOAT").AsFloat();
    p.vInteger = static_cast<std::int32_t>(rows.FieldByName("VINTEGER").AsInteger());
    p.vDate = DateTimeOrZero(rows.FieldByName("VDATE"));
    p.vTime = DateTimeOrZero(rows.FieldByName("VTIME"));
    p.vDateTime = DateTimeOrZero(rows.FieldByName("VDATETIME"));
    tarefa.FAgendamento.AdicionaParametro(p);
    trace.Detail("FParametro.Nome", p.Nome);
    trace.Detail("FParametro.vString", p.vString);
    trace.Detail("FParametro.vFloat", p.vFloat);
    trace.Detail("FParametro.vInteger", p.vInteger);
    trace.Detail("FParametro.vDate", FormatDateTime("dd/MM/yyyy", p.vDate));
    trace.Detail("FParametro.vTime", FormatDateTime("hh:mm:ss.zzz", p.vTime));
    trace.Detail("FParametro.vDateTime", Data(p.vDateTime));
  }
}

ExecucaoDaTarefa TDataTarefa::ExecutaTarefa(TTipoTarefa FTipoTarefa) {
  Trace trace(Method("ExecutaTarefa"));
  trace.Detail("FTipoTarefa", TipoTarefaToStr(FTipoTarefa));
  if (!EquipamentoLivre(trace)) return SemEntrega("Equipamento em uso por outro host");
  auto semEntrega = [&trace](const std::string& motivo) {
    trace.Note(motivo);
    return SemEntrega(motivo);
  };
  trace.Step("Verifica", "Tarefa à ser executada");
  // A selection that fails is the database's failure, not "nothing to do", and a row must
  // never run without its parameters: both errors reach the tick.
  std::int32_t equipamento = Sessao().Equipamento().EquiptoPC().IdEquipamento;
  cdsExecAgendamento_ =
      ConDADOS().Select(SelecaoDaProximaTarefa(equipamento, FTipoTarefa, imediata_, entregues_));
  // First followed by Eof: an empty selection means nothing is due now, not an error.
  cdsExecAgendamento_.First();
  if (cdsExecAgendamento_.Eof()) return semEntrega("Nenhuma tarefa pendente para execução");
  std::string id = cdsExecAgendamento_.FieldByName("ID_AGENDAMENTO").AsString();
  trace.Detail("Identificador da tarefa", id);
  // In immediate mode no attempt spacing holds a row back. The key is therefore remembered before
  // the claim, and later selections by this object skip it even when the claim below fails.
  if (imediata_)
    entregues_.push_back(
        static_cast<std::int32_t>(cdsExecAgendamento_.FieldByName("ID_AGENDAMENTO").AsInteger()));
  // One worker per row: another host or thread holding it means "not mine" this time.
  std::string dono;
  // dono receives the holder when the claim fails and goes into the refusal text.
  std::optional<Reserva> reserva = Reserva::Toma(
      ConDADOS(), ChaveDoAgendamento(static_cast<std::int32_t>(
                      cdsExecAgendamento_.FieldByName("ID_AGENDAMENTO").AsInteger())),
      dono);
  if (!reserva) return semEntrega("Tarefa " + id + " reservada por " + dono);
  // Another worker may have run it between the selection and the claim.
  Dataset pendente = ConDADOS().Select(
      "SELECT COUNT(*) FROM VIEW_GRID_AGENDAMENTO WHERE ID_AGENDAMENTO = ? AND EXECUCAO IS NULL",
      {cdsExecAgendamento_.FieldByName("ID_AGENDAMENTO").AsInteger()});
  pendente.First();
  // COUNT(*) returns one row, so First and Field(0) are read without an emptiness check; a count
  // of 0 sends the refusal.
  if (pendente.Field(0).AsInteger() == 0)
    return semEntrega("Tarefa " + id + " já executada por outro");
  // id is the key as text from the selected row, so the parameters belong to the row just claimed.
  cdsAgendParametro_ = ConDADOS().Select(
      "SELECT * FROM TAREFA_AGENDAMENTO_PARAMETRO WHERE ID_AGENDAMENTO = " + id + "; ");
  TTarefa tarefa;
  // The task and schedule fields come first; the parameters are then added to that same
  // TAgendamento.
  CarregaTarefa(trace, tarefa);
  CarregaParametros(trace, tarefa);

  trace.Step("Executa", "Tarefa agendada");
  trace.Detail("Tarefa", TipoTarefaToStr(tarefa.FTpTarefa));
  // The handler is chosen by the loaded row's kind, which the selection already restricted to
  // FTipoTarefa.
  ExecutaAgendamentoHandler handler = HandlerDoTipo(tarefa.FTpTarefa);
  if (!handler) return semEntrega("Tipo de tarefa dirente do esperado");
  // The handler's frame catches the operation's errors and records the attempt.
  ExecucaoDaTarefa execucao{Resultado::Feito(), handler(*this, tarefa)};
  trace.Result(true);
  return execucao;
}

}  // namespace velkor
