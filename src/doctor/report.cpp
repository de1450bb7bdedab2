/*
 * Renders a checklist either as an aligned text table or as ordered JSON, and maps its overall
 * status to an exit code. All three take the overall status from Overall, so the text verdict, the
 * JSON "status" and the exit code agree.
 */
#include "doctor/report.h"

#include <nlohmann/json.hpp>

#include <ostream>

#include "common/json_texto.h"
#include "service/tabela_texto.h"

namespace velkor {
namespace {

using ordered_json = nlohmann::ordered_json;

// A figure or an advice holds one line: line ends of a quoted error become blanks.
std::string OneLine(std::string text) {
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  return text;
}

std::string Counted(std::size_t count, const char* what) {
  // The plural is formed by appending "s": 1 check, 0 warnings, 3 failures.
  return std::to_string(count) + " " + what + (count == 1 ? "" : "s");
}

}  // namespace

void WriteChecklistText(const Checklist& checks, std::ostream& out) {
  std::vector<LinhaDeTabela> rows;
  std::size_t warnings = 0, failures = 0;
  for (const Check& check : checks) {
    rows.push_back({StatusText(check.status), check.name, OneLine(check.figure)});
    // The advice gets its own row under the figure column, only when the check is not OK and has
    // advice.
    if (check.status != CheckStatus::Ok && !check.advice.empty())
      rows.push_back({"", "", "→ " + OneLine(check.advice)});
    // A bool adds as 0 or 1, so each check counts toward at most one of the two totals.
    warnings += check.status == CheckStatus::Warn;
    failures += check.status == CheckStatus::Fail;
  }
  EscreveTabela(rows, out);
  out << "\n"
      << StatusText(Overall(checks)) << ": " << Counted(checks.size(), "check") << ", "
      << Counted(warnings, "warning") << ", " << Counted(failures, "failure") << "\n";
}

void WriteChecklistJson(const Checklist& checks, std::ostream& out) {
  ordered_json answer;
  answer["status"] = StatusText(Overall(checks));
  answer["checks"] = ordered_json::array();
  for (const Check& check : checks) {
    ordered_json o;
    o["name"] = check.name;
    o["status"] = StatusText(check.status);
    o["figure"] = check.figure;
    // Empty advice becomes JSON null rather than an empty string.
    o["advice"] = check.advice.empty() ? ordered_json(nullptr) : ordered_json(check.advice);
    answer["checks"].push_back(std::move(o));
  }
  out << TextoJson(answer, 2) << "\n";
}

int ExitStatusOf(const Checklist& checks) {
  switch (Overall(checks)) {
    case CheckStatus::Ok: return 0;
    case CheckStatus::Warn: return 1;
    // Any status other than Ok or Warn gives 2.
    default: return 2;
  }
}

}  // namespace velkor
