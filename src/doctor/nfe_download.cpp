/*
 * Builds the single NF-e download check. It takes the CNPJ of the newest DFE_CONSULTA row and
 * reads that CNPJ's last query through LeUltimaConsultaDFe. It then appends the last cStat and
 * xMotivo found in the recent log, and the time until the next query is allowed. A code outside
 * the planned ones lowers the check to a warning. Without the database, the check is a not-checked
 * line.
 */
#include "doctor/nfe_download.h"

#include <optional>

#include "common/utf8.h"
#include "doctor/measures.h"
#include "fiscal/distribuicao/consulta_dfe.h"

namespace velkor {
namespace {

const char* const kName = "NF-e download";
// Lines between an answer's cStat and its xMotivo, which the run writes right after it.
constexpr std::size_t kLinesToMotive = 4;

// The answers that end a run as planned: documents (138), nothing more (137), the rest (656).
bool Planned(const std::string& cStat) {
  return cStat == "137" || cStat == "138" || cStat == "656";
}

std::string ValueOf(const std::string& text, const std::string& key) {
  // Drops the key, one trailing semicolon and the blanks around the value: "-cStat = 138;" gives
  // "138". The text must start with the key.
  std::string value = text.substr(key.size());
  if (!value.empty() && value.back() == ';') value.pop_back();
  return Trim(value);
}

struct LastAnswer {
  std::string moment, cStat, xMotivo;
};

std::optional<LastAnswer> LastAnswerInLog(RecentLog& log) {
  const std::string cStatKey = "-cStat = ", motiveKey = "-xMotivo = ";
  // Gives the newest line holding the cStat key and up to four lines written after it.
  const auto lines = log.FromLast(cStatKey, kLinesToMotive);
  if (!lines) return std::nullopt;
  const LogLine& first = lines->front();
  const std::size_t at = first.text.find(cStatKey);
  // The key may sit inside the text rather than at its start, so the value is read from where the
  // key was found.
  LastAnswer answer{first.moment, ValueOf(first.text.substr(at), cStatKey), ""};
  for (const LogLine& line : *lines)
    if (line.service == first.service && StartsWith(line.text, motiveKey))
      answer.xMotivo = ValueOf(line.text, motiveKey);
  return answer;
}

}  // namespace

void CheckNfeDownload(DoctorContext& context, RecentLog& log, Checklist& checks) {
  if (!context.DadosOpen()) return checks.push_back(NotChecked(kName));
  Dataset newest = context.Dados().Select(
      "SELECT FIRST 1 CNPJ FROM DFE_CONSULTA ORDER BY DATAHORA DESC, ID_DFECONSULTA DESC");
  if (newest.IsEmpty()) return checks.push_back(Ok(kName, "no query made yet"));
  const std::string cnpj = Trim(newest.Field(0).AsString());
  const UltimaConsultaDFe last = LeUltimaConsultaDFe(context.Dados(), cnpj);
  Check check =
      Ok(kName, "last query " + MomentText(last.DataHora) + " (" + SpanText(last.Segundos) +
                    " ago) for " + cnpj + ", NSU " + std::to_string(last.NsuUltimo) + " of " +
                    std::to_string(last.NsuMaximo));
  if (const std::optional<LastAnswer> answer = LastAnswerInLog(log)) {
    check.figure += "; last answer in the log: cStat " + answer->cStat +
                    (answer->xMotivo.empty() ? "" : " (" + answer->xMotivo + ")") + " at " +
                    answer->moment;
    // Any code other than 137, 138 or 656 adds a warning to the check, which is otherwise OK.
    if (!Planned(answer->cStat))
      check.Worsen(CheckStatus::Warn,
                   "the service refused the query: the log's VelkorDFe lines around it say why");
  }
  // A positive wait is shown as a span, e.g. 1800 s shows as 30 min; zero or less means a query
  // may run now.
  const std::int64_t wait = last.EsperaRestante();
  const std::string rest = " (the service rests an hour after answering nothing more)";
  check.figure +=
      wait > 0 ? "; next query allowed in " + SpanText(wait) + rest : "; next query allowed now";
  checks.push_back(check);
}

}  // namespace velkor
