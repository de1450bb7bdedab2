/*
 * Lists the schedule rows of the session's equipment as a text table. ImprimeFila starts the
 * session, and a guard stops it on every way out. It runs the query built by SelectFila, writes a
 * heading line, then either "(none)" or the cells from Celulas through EscreveTabela. ComandoFila
 * opens its own session around that, turns exceptions into the same error line as a failed start,
 * and maps the result to exit code 0 or 1.
 */
#include "service/queue.h"

#include <algorithm>
#include <exception>
#include <ostream>
#include <vector>

#include "session/registros.h"
#include "common/trace.h"
#include "common/utf8.h"
#include "service/tabela_texto.h"
#include "db/dataset.h"
#include "session/equipamento.h"
#include "session/session.h"

namespace velkor {
namespace {

// The order of Colunas sets both the field order of the SELECT and the column order of the printed
// table.
struct Coluna {
  const char* campo;   // column of VIEW_GRID_AGENDAMENTO
  const char* titulo;  // heading shown
};

// The columns of the desktop grid that tell an operator where a row stands.
const std::vector<Coluna>& Colunas() {
  static const std::vector<Coluna> colunas = {
      {"ID_AGENDAMENTO", "Id"},         {"AGENDAMENTO", "Agendamento"},
      {"TIPO_TAREFA", "Tarefa"},        {"COMANDO", "Comando"},
      {"TENTATIVAS", "Tentativas"},     {"TENTATIVA", "Última tentativa"},
      {"EXECUCAO", "Execução"},         {"SITUACAO", "Situação"},
  };
  return colunas;
}

// Example with all false and equipment 7: "SELECT FIRST 50 ID_AGENDAMENTO, AGENDAMENTO, … SITUACAO
// FROM VIEW_GRID_AGENDAMENTO WHERE (ID_EQUIPAMENTO = 7) ORDER BY AGENDAMENTO DESC, ID_AGENDAMENTO
// DESC; ". ID_AGENDAMENTO breaks ties between rows with the same schedule time.
std::string SelectFila(int idEquipamento, bool all) {
  std::string campos;
  for (const Coluna& coluna : Colunas()) campos += (campos.empty() ? "" : ", ") + std::string(coluna.campo);
  return "SELECT " + std::string(all ? "" : "FIRST " + std::to_string(kLinhasFila) + " ") + campos +
         " FROM VIEW_GRID_AGENDAMENTO WHERE (ID_EQUIPAMENTO = " + std::to_string(idEquipamento) +
         ") ORDER BY AGENDAMENTO DESC, ID_AGENDAMENTO DESC; ";
}

// Closes the session's connections however the listing ends.
struct SessaoIniciada {
  // Holds a reference, so the guard must not outlive the session. The destructor runs even when
  // Select or the writing throws.
  TDataSession& session;
  ~SessaoIniciada() { session.SessionStop(); }
};

using Linha = LinhaDeTabela;

// The first row holds the headings, then one row per record. Fields are read by name, so cell
// order follows Colunas whatever order the dataset holds.
std::vector<Linha> Celulas(Dataset& rows) {
  std::vector<Linha> linhas;
  Linha titulos;
  for (const Coluna& coluna : Colunas()) titulos.push_back(coluna.titulo);
  linhas.push_back(titulos);
  for (rows.First(); !rows.Eof(); rows.Next()) {
    Linha linha;
    for (const Coluna& coluna : Colunas()) linha.push_back(Trim(rows.FieldByName(coluna.campo).AsString()));
    linhas.push_back(linha);
  }
  return linhas;
}

}  // namespace

bool ImprimeFila(TDataSession& session, bool all, std::ostream& out, std::string& error) {
  Trace trace("Fila.ImprimeFila");
  if (!session.SessionStart()) {
    error = "the session could not start; the log tells why";
    trace.Error(error);
    trace.Result(false);
    return false;
  }
  // Built only after SessionStart succeeded, so SessionStop is never called for a session that did
  // not start.
  SessaoIniciada iniciada{session};
  const TEquipamentoPC& equipamento = session.Equipamento().EquiptoPC();
  trace.Detail("IdEquipamento", equipamento.IdEquipamento);
  Dataset rows = session.ConDADOS().Select(SelectFila(equipamento.IdEquipamento, all));

  out << "Schedule rows of equipment " << equipamento.IdEquipamento << " (" << equipamento.Nome
      << "), newest first" << (all ? "" : ", at most " + std::to_string(kLinhasFila)) << ":\n";
  // An empty result prints "(none)" rather than a table of headings alone.
  if (rows.IsEmpty())
    out << "(none)\n";
  else
    EscreveTabela(Celulas(rows), out);
  trace.Detail("Linhas", static_cast<std::int64_t>(rows.RecordCount()));
  trace.Result(true);
  return true;
}

// A throwing session constructor or database error ends the same way as a failed start: one
// prefixed line on err and exit code 1.
int ComandoFila(bool all, std::ostream& out, std::ostream& err) {
  std::string error;
  try {
    TDataSession session("Fila");
    if (ImprimeFila(session, all, out, error)) return 0;
  } catch (const std::exception& e) {
    error = e.what();
  }
  err << "VelkorServiceRDW queue: " << error << "\n";
  return 1;
}

}  // namespace velkor
