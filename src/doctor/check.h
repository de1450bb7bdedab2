#pragma once
// One line of the doctor's checklist: what was looked at, how it stands, the figure behind
// the verdict and, for anything not OK, what to do about it.

#include <string>
#include <vector>

namespace velkor {

enum class CheckStatus { Ok, Warn, Fail };

struct Check {
  std::string name;
  CheckStatus status = CheckStatus::Ok;
  std::string figure;
  std::string advice;  // empty when OK

  // Raises the status to `worse` when that is worse, adding its advice.
  void Worsen(CheckStatus worse, const std::string& why);
};

using Checklist = std::vector<Check>;

Check Ok(std::string name, std::string figure);
Check Warn(std::string name, std::string figure, std::string advice);
Check Fail(std::string name, std::string figure, std::string advice);

// "OK", "WARN", "FAIL".
const char* StatusText(CheckStatus status);

// The worst status of the list; OK for an empty one.
CheckStatus Overall(const Checklist& checks);

// What a check that needs the main database says when it could not be opened.
Check NotChecked(std::string name);

}  // namespace velkor
