/*
 * Builds and combines checklist lines. Ok, Warn and Fail fill a Check. Worsen only raises a status
 * and chains advice. Overall folds a list to its worst status. Both rely on the enum order Ok <
 * Warn < Fail, which std::max compares.
 */
#include "doctor/check.h"

#include <algorithm>

namespace velkor {

void Check::Worsen(CheckStatus worse, const std::string& why) {
  // A later Warn never lowers a Fail already set.
  status = std::max(status, worse);
  // Advice is joined with "; ", so "a" then "b" gives "a; b". An empty why raises the status
  // without adding text.
  if (!why.empty()) advice += (advice.empty() ? "" : "; ") + why;
}

Check Ok(std::string name, std::string figure) {
  return {std::move(name), CheckStatus::Ok, std::move(figure), ""};
}

Check Warn(std::string name, std::string figure, std::string advice) {
  return {std::move(name), CheckStatus::Warn, std::move(figure), std::move(advice)};
}

Check Fail(std::string name, std::string figure, std::string advice) {
  return {std::move(name), CheckStatus::Fail, std::move(figure), std::move(advice)};
}

const char* StatusText(CheckStatus status) {
  switch (status) {
    case CheckStatus::Ok: return "OK";
    case CheckStatus::Warn: return "WARN";
    default: return "FAIL";
  }
}

CheckStatus Overall(const Checklist& checks) {
  CheckStatus worst = CheckStatus::Ok;
  for (const Check& check : checks) worst = std::max(worst, check.status);
  return worst;
}

Check NotChecked(std::string name) {
  return Warn(std::move(name), "not checked: the main database does not open",
              "make the main database open first (see its line above)");
}

}  // namespace velkor
