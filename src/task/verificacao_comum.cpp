/*
 * Provides the frame and helpers that the verification rules share. ExecutaRegra tests the rule's
 * switches in order, then the machine's equipment flags, then runs the rule's own steps through a
 * Verificacao and turns the outcome into a Resultado. Verificacao holds the task data and the
 * trace, reads parameters and SISTEMA_REGISTRO markers, finds today's schedule row with the SQL
 * built by SelecaoDoAgendamento and the condition helpers, and writes a row with its parameters in
 * one transaction. Reasons recorded with Impede accumulate in the object, and once one exists it
 * decides the result over whatever the steps returned.
 */
#include "task/verificacao_comum.h"

#include <charconv>
#include <filesystem>

#include "common/text.h"
#include "common/utf8.h"
#include "common/trace.h"
#include "session/auxiliar.h"
#include "data/database_utils.h"
#include "session/equipamento.h"
#include "session/parametro.h"
#include "session/session.h"
#include "queue/agendamento.h"
#include "task/data_tarefa.h"
#include "queue/nomes.h"

namespace velkor {
namespace {

// Accepts only a string that from_chars reads to its end: "07" gives 7, while "", " 7" or "7a"
// give nothing, which is why callers trim the text or fall back to 0.
std::optional<std::int64_t> Inteiro(const std::string& texto) {
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(texto.data(), texto.data() + texto.size(), value);
  if (ec != std::errc() || end != texto.data() + texto.size()) return std::nullopt;
  return value;
}

// The value is pasted in as SQL text, so it must arrive already quoted or numeric, as the two
// public overloads supply it. The trailing "); " lets the result serve as CondicaoDoDia's further
// condition, as in CondicaoDoDia(CondicaoDoParametro("MES", 12026)).
std::string CondicaoDoParametro(const std::string& FColuna, const std::string& FNome,
                                const std::string& FValorSQL) {
  return "AND   ((SELECT prm." + FColuna +
         " FROM TAREFA_AGENDAMENTO_PARAMETRO prm WHERE prm.ID_AGENDAMENTO = agd.ID_AGENDAMENTO "
         "AND prm.NOME = " +
         QuotedStr(FNome) + ") = " + FValorSQL + "); ";
}

}  // namespace

// ---- statements and values ---------------------------------------------------------------

std::string CondicaoDoDia(const std::string& FCondicaoAdicional) {
  // With no further condition, the date test itself closes the statement with "; "; otherwise the
  // further condition, which ends with "; ", follows it.
  if (FCondicaoAdicional.empty()) return "AND   (CAST(agd.AGENDAMENTO AS DATE) = CURRENT_DATE); ";
  return "AND   (CAST(agd.AGENDAMENTO AS DATE) = CURRENT_DATE) " + FCondicaoAdicional;
}

std::string CondicaoDoParametro(const std::string& FNome, const std::string& FValor) {
  return CondicaoDoParametro("VSTRING", FNome, QuotedStr(FValor));
}

std::string CondicaoDoParametro(const std::string& FNome, std::int32_t FValor) {
  return CondicaoDoParametro("VINTEGER", FNome, std::to_string(FValor));
}

// The rule's condicao is appended last and must close the statement. The AGENDAMENTO column is
// selected only with comHorario, and AgendamentoExistente reads that column only under the same
// flag.
std::string SelecaoDoAgendamento(const AgendamentoProcurado& FProcurado, std::int32_t FIdEquipamento) {
  std::string head = FProcurado.comHorario ? "SELECT agd.ID_AGENDAMENTO, AGENDAMENTO "
                                           : "SELECT agd.ID_AGENDAMENTO ";
  return head +
         "FROM TAREFA_AGENDAMENTO agd LEFT JOIN TAREFA tar ON tar.ID_TAREFA = agd.ID_TAREFA "
         "WHERE (agd.ID_EQUIPAMENTO = " +
         std::to_string(FIdEquipamento) + ") " + "AND   (tar.TIPO = " +
         QuotedStr(TipoTarefaToStr(FProcurado.tarefa)) + ") " + "AND   (agd.COMANDO = " +
         QuotedStr(ComandoToStr(FProcurado.comando)) + ") " + "AND   (agd.TIPO = " +
         QuotedStr(TipoAgendamentoToStr(FProcurado.tipo)) + ") " + FProcurado.condicao;
}

// yyyyMMdd gives an 8-digit suffix and yyyyMM a 6-digit one, so each day or month has its own
// marker under the same prefix.
std::string MarcadorDoDia(const std::string& FPrefixo, DateTime FData) {
  return FPrefixo + FormatDateTime("yyyyMMdd", FData);
}

std::string MarcadorDoMes(const std::string& FPrefixo, DateTime FData) {
  return FPrefixo + FormatDateTime("yyyyMM", FData);
}

std::string DataHoraAgendamento(DateTime FData) { return FormatDateTime("dd/MM/yyyy às hh:mm", FData); }

DateTime DiaAtual(DateTime FAgora, int FDias) {
  LocalDateTime hoje = ToLocal(FAgora);
  // Built through the calendar, so a day of 23 or 25 hours does not shift the midnight.
  return FromLocal(hoje.year, hoje.month, hoje.day + FDias);
}

// "0730" gives 7 h plus 30 min. "9" gives 9 h, because the minutes would start past the end of the
// string and so count as 0.
std::chrono::minutes HorarioHHMM(const std::string& FValor) {
  auto parte = [&](std::size_t inicio) {
    return inicio < FValor.size() ? Inteiro(FValor.substr(inicio, 2)).value_or(0) : 0;
  };
  return std::chrono::hours(parte(0)) + std::chrono::minutes(parte(2));
}

// An Integer variant is returned as is; any other is read as trimmed text, so " 12 " gives 12 and
// "abc" gives 0.
std::int64_t InteiroDoParametro(const Variant& FValor) {
  if (FValor.kind() == Variant::Kind::Integer) return FValor.AsInteger();
  return Inteiro(Trim(FValor.AsString())).value_or(0);
}

// ---- the verification in progress -------------------------------------------------------

Verificacao::Verificacao(TDataTarefa& FDataTarefa, const Trace& FTrace)
    : dataTarefa_(FDataTarefa), trace_(FTrace) {}

TDataSession& Verificacao::Sessao() const { return dataTarefa_.Sessao(); }

std::int32_t Verificacao::IdEquipamento() const {
  return Sessao().Equipamento().EquiptoPC().IdEquipamento;
}

Variant Verificacao::Parametro(const std::string& FParametro, const Variant& FPadrao) const {
  return Sessao().Parametros().Parametro(FParametro, FPadrao);
}

// A missing parameter falls back to the key's padrao, so a rule whose padrao is 0 stays off until
// the parameter is set.
bool Verificacao::ChaveLigada(const ChaveDaRegra& FChave) const {
  trace_.Step("Verifica", FChave.passo);
  if (IsSwitchOn(Parametro(FChave.parametro, FChave.padrao))) return true;
  trace_.Note(FChave.desligada);
  return false;
}

bool Verificacao::EquipamentoDaRegraOK(EquipamentoDaRegra FEquipamento) const {
  if (FEquipamento == EquipamentoDaRegra::Todos) return true;
  trace_.Step("Verifica", "Equipamento");
  const TEquipamentoPC& pc = Sessao().Equipamento().EquiptoPC();
  if (FEquipamento == EquipamentoDaRegra::ServidorWeb) {
    if (pc.ServidorWeb) return true;
    trace_.Note("Equipamento não programado para esta função");
    return false;
  }
  if (pc.Servidor) return true;
  trace_.Note("Verificação executada somente pelo equipamento central");
  return false;
}

bool Verificacao::ExisteMarcador(const std::string& FMarcador) const {
  return Sessao().Aux().Registro(FMarcador, false);
}

// On an immediate run the marker is reported as absent, so the rule does its work again even
// though the day is already marked.
bool Verificacao::ExisteMarcadorDoDia(const std::string& FMarcador) const {
  if (!ExisteMarcador(FMarcador)) return false;
  if (!dataTarefa_.Imediata()) return true;
  trace_.Note("Marca do dia " + FMarcador + " ignorada (execução imediata, --now)");
  return false;
}

// Reasons are joined with "; ": recording "A" and then "B" yields "A; B".
void Verificacao::Impede(const std::string& FMotivo) {
  trace_.Note(FMotivo);
  impedimentos_ += (impedimentos_.empty() ? "" : "; ") + FMotivo;
}

void Verificacao::GravaMarcador(const std::string& FMarcador) const {
  Sessao().Aux().Registro(FMarcador, true);
}

std::optional<std::int32_t> Verificacao::AgendamentoExistente(
    const AgendamentoProcurado& FProcurado) const {
  std::optional<Dataset> rows =
      SelectSQL(dataTarefa_.ConDADOS(), SelecaoDoAgendamento(FProcurado, IdEquipamento()));
  // An empty optional and an empty result both count as no row; when rows are found, only the
  // first row's key is returned.
  if (!rows || rows->IsEmpty()) return std::nullopt;
  rows->First();
  auto id = static_cast<std::int32_t>(rows->FieldByName("ID_AGENDAMENTO").AsInteger());
  trace_.Note("Agendamento já existente");
  trace_.Detail("Identificador do agendamento", id);
  if (FProcurado.comHorario)
    trace_.Note("Diário: " + DataHoraAgendamento(rows->FieldByName("AGENDAMENTO").AsDateTime()) +
                " (existente)");
  return id;
}

bool Verificacao::Registra(TTipoTarefa FTipoTarefa, TTipoAgendamento FTipoAgendamento,
                           TComando FComando, DateTime FAgendamento,
                           const ParametrosDoAgendamento& FParametros) const {
  // A row without its parameters would run with the defaults (a number check without its
  // list checks every number): the row and its parameters are written together or not at all.
  Connection::Transaction juntos(dataTarefa_.ConDADOS());
  // RegistraAgendamento fills this with the new row's key, and the parameters are then written
  // against that key.
  std::int32_t id = 0;
  if (!RegistraAgendamento(dataTarefa_.Sessao(), id, IdEquipamento(), FTipoTarefa, FTipoAgendamento,
                           FComando, FAgendamento, kDataZero))
    return false;
  if (!RegistraParametrosDoAgendamento(dataTarefa_.ConDADOS(), id, FParametros)) return false;
  // Returning before Commit leaves the transaction uncommitted, both on a refusal and on an
  // exception.
  juntos.Commit();
  return true;
}

bool Verificacao::RegistraSeNaoExiste(const AgendamentoProcurado& FProcurado, DateTime FAgendamento,
                                      const ParametrosDoAgendamento& FParametros) const {
  // A row that is found counts as success and nothing is written, even when its key is 0, because
  // the optional still holds a value.
  if (AgendamentoExistente(FProcurado)) return true;
  return Registra(FProcurado.tarefa, FProcurado.tipo, FProcurado.comando, FAgendamento, FParametros);
}

// ---- the frame -----------------------------------------------------------------------------

Resultado ExecutaRegra(TDataTarefa& FDataTarefa, const DefinicaoDaRegra& FRegra,
                       const PassosDaRegra& FPassos) {
  Trace trace(FDataTarefa.Method(FRegra.nome));
  auto executa = [&] {
    Verificacao verificacao(FDataTarefa, trace);
    // The first switch that is off stops the rule, and its desligada text becomes the reason for
    // the refusal.
    for (const ChaveDaRegra& chave : FRegra.chaves)
      if (!verificacao.ChaveLigada(chave)) return Resultado::Recusado(chave.desligada);
    if (!verificacao.EquipamentoDaRegraOK(FRegra.equipamento)) return Resultado::Recusado();
    const bool feito = FPassos(verificacao);
    // Impediments are checked before the steps' own answer, so a held-back rule reports Impedido
    // even when its steps returned true.
    if (!verificacao.Impedimentos().empty())
      return Resultado::Impedido(verificacao.Impedimentos());
    if (!feito) return Resultado::Recusado();
    trace.Result(true);
    return Resultado::Feito();
  };
  // Without capture, an exception passes to the caller with no error line. With capture, only
  // std::exception is caught and logged.
  if (!FRegra.capturaErros) return executa();
  try {
    return executa();
  } catch (const std::exception& e) {
    trace.Error(e.what());
    return Resultado::Falha(e.what());
  }
}

}  // namespace velkor
