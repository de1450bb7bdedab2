/*
 * Adds the queue checks when the database is open. First comes one warning per pending row with at
 * least kTentativasComFalha failed attempts, up to kLinhasComFalhaMostradas of them, followed by a
 * count of the rest. Then comes one line on the oldest pending row. For each failing row, the
 * recent log is searched for the newest run that carries that row's identifier, and that run's
 * last error or note is quoted.
 */
#include "doctor/queue_rows.h"

#include "common/utf8.h"
#include "doctor/measures.h"

namespace velkor {
namespace {

// Lines of one run of a row read after its first: a backup's run writes a few hundred.
constexpr std::size_t kLinesOfARun = 5000;

const std::string kRowKey = "-Identificador do agendamento = ";
const std::string kAttemptKey = "-Tentativa: ";
const std::string kErrorKey = "-Erro = ";

// The last error of the row's newest run in the log: the run's last error line, else the
// last note before its attempt was counted (a refusal is a note, not an error).
std::string LastError(RecentLog& log, std::int64_t id) {
  // The trailing semicolon makes the key exact, so row 12 does not match a line for row 123.
  const auto lines = log.FromLast(kRowKey + std::to_string(id) + ";", kLinesOfARun);
  if (!lines) return "";
  const std::string service = lines->front().service;
  std::string error, note;
  // The scan starts after the matching line and stops at the next attempt line or row line of the
  // same service, either of which begins another run.
  for (std::size_t i = 1; i < lines->size(); ++i) {
    const LogLine& line = (*lines)[i];
    if (line.service != service) continue;  // another service's thread
    if (StartsWith(line.text, kAttemptKey) || StartsWith(line.text, kRowKey)) break;
    // An error line is preferred, and the note is kept only as a fallback; for both, the last one
    // seen is the one kept.
    if (StartsWith(line.text, kErrorKey))
      error = line.text.substr(kErrorKey.size());
    else if (StartsWith(line.text, "-"))
      note = line.text.substr(1);
  }
  std::string last = error.empty() ? note : error;
  // A trailing semicolon is dropped: an error "timeout;" is quoted as "timeout".
  if (!last.empty() && last.back() == ';') last.pop_back();
  return last;
}

std::string RowText(const Dataset& rows) {
  const std::string machine = Trim(rows.FieldByName("NOME_EQUIPAMENTO").AsString());
  return "row " + rows.FieldByName("ID_AGENDAMENTO").AsString() + " " +
         Trim(rows.FieldByName("TIPO_TAREFA").AsString()) + " " +
         Trim(rows.FieldByName("COMANDO").AsString()) + " of equipment " +
         rows.FieldByName("ID_EQUIPAMENTO").AsString() +
         (machine.empty() ? "" : " (" + machine + ")") + ", scheduled " +
         MomentText(rows.FieldByName("AGENDAMENTO").AsDateTime());
}

void FailingRows(DoctorContext& context, RecentLog& log, Checklist& checks) {
  Dataset rows = context.Dados().Select(
      "SELECT ID_AGENDAMENTO, TIPO_TAREFA, COMANDO, ID_EQUIPAMENTO, NOME_EQUIPAMENTO, AGENDAMENTO, "
      "TENTATIVAS, "
      "TENTATIVA FROM VIEW_GRID_AGENDAMENTO WHERE EXECUCAO IS NULL AND TENTATIVAS >= ? "
      "ORDER BY TENTATIVA DESC, ID_AGENDAMENTO DESC",
      {kTentativasComFalha});
  if (rows.IsEmpty())
    return checks.push_back(
        Ok("Queue: failing rows",
           "no pending row has failed " + std::to_string(kTentativasComFalha) + " times or more"));
  int shown = 0;
  // shown counts the rows reported and stops at kLinhasComFalhaMostradas (10). With 14 failing
  // rows, 10 get their own line and the count line reports 4 more.
  for (rows.First(); !rows.Eof() && shown < kLinhasComFalhaMostradas; rows.Next(), ++shown) {
    const std::int64_t id = rows.FieldByName("ID_AGENDAMENTO").AsInteger();
    std::string figure = RowText(rows) + ", " + rows.FieldByName("TENTATIVAS").AsString() +
                         " failed attempts, the last " +
                         MomentText(rows.FieldByName("TENTATIVA").AsDateTime());
    const std::string error = LastError(log, id);
    figure += error.empty() ? "; its run is not in the recent log" : "; last error: " + error;
    checks.push_back(Warn("Queue row " + std::to_string(id), figure,
                          "fix what the error names; the row is tried again three times an hour "
                          "on its day"));
  }
  // The count line appears only when more rows were returned than were shown.
  if (rows.RecordCount() > static_cast<std::size_t>(shown))
    checks.push_back(Warn("Queue: failing rows",
                          std::to_string(rows.RecordCount() - shown) + " more failing rows",
                          "`VelkorServiceRDW queue --all` lists them"));
}

void OldestPending(DoctorContext& context, Checklist& checks) {
  const char* name = "Queue: oldest pending";
  Dataset rows = context.Dados().Select(
      "SELECT FIRST 1 ID_AGENDAMENTO, TIPO_TAREFA, COMANDO, ID_EQUIPAMENTO, NOME_EQUIPAMENTO, "
      "AGENDAMENTO, "
      "IIF(CAST(AGENDAMENTO AS DATE) < CURRENT_DATE, 1, 0) AS ATRASADA, "
      "DATEDIFF(SECOND FROM AGENDAMENTO TO CURRENT_TIMESTAMP) AS IDADE "
      "FROM VIEW_GRID_AGENDAMENTO WHERE EXECUCAO IS NULL ORDER BY AGENDAMENTO, ID_AGENDAMENTO");
  if (rows.IsEmpty()) return checks.push_back(Ok(name, "no pending row"));
  rows.First();
  // IDADE is the number of seconds from the scheduled moment to now: positive for a row already
  // due, zero or negative for one still to come.
  const std::int64_t age = rows.FieldByName("IDADE").AsInteger();
  const std::string figure =
      RowText(rows) + (age > 0 ? " (" + SpanText(age) + " ago)" : " (still to come)");
  // ATRASADA is 1 when the row's day is before today, and such a row is a warning whatever its
  // age; a row of today that is already due stays OK.
  if (rows.FieldByName("ATRASADA").AsInteger() == 1)
    return checks.push_back(Warn(name, figure,
                                 "rows of an earlier day are not run again: schedule the work "
                                 "anew if it is still wanted"));
  checks.push_back(Ok(name, figure));
}

}  // namespace

void CheckQueue(DoctorContext& context, RecentLog& log, Checklist& checks) {
  // Both queries need the database; without it, a single not-checked line takes the place of both
  // checks.
  if (!context.DadosOpen()) return checks.push_back(NotChecked("Queue"));
  FailingRows(context, log, checks);
  OldestPending(context, checks);
}

}  // namespace velkor
