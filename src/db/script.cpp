/*
 * Cuts an isql-style script into statements and runs them in order. SplitScript scans it a
 * character at a time. It drops comments and copies quoted spans whole, so a terminator inside
 * them does not split. Each text that ends at the current terminator goes to a closure, which
 * drops blanks, COMMIT and ROLLBACK and turns SET TERM into the new terminator.
 */
#include "db/script.h"

#include <sstream>

#include "common/utf8.h"
#include "db/connection.h"

namespace velkor {
namespace {

// "SET TERM ^" (any case, any blanks; the old terminator already taken off) gives "^".
bool IsSetTerm(const std::string& statement, std::string& newTerminator) {
  std::istringstream words(statement);
  std::string set, term, extra;
  // It takes exactly three words: a fourth word, or fewer than three, means this is not a SET TERM
  // line.
  if (!(words >> set >> term >> newTerminator) || (words >> extra)) return false;
  return UpperCase(set) == "SET" && UpperCase(term) == "TERM";
}

bool IsCommit(const std::string& statement) {
  std::string upper = UpperCase(Trim(statement));
  return upper == "COMMIT" || upper == "COMMIT WORK" || upper == "ROLLBACK";
}

}  // namespace

std::vector<std::string> SplitScript(const std::string& script) {
  std::vector<std::string> statements;
  std::string terminator = ";";
  std::string current;
  auto finish = [&] {
    std::string text = Trim(current);
    current.clear();
    std::string newTerminator;
    if (text.empty() || IsCommit(text)) return;
    // With "SET TERM ^ ;" the old ";" ends the piece and leaves "SET TERM ^". From then on only
    // "^" ends statements, until "SET TERM ; ^" brings ";" back.
    if (IsSetTerm(text, newTerminator)) {
      terminator = newTerminator;
      return;
    }
    statements.push_back(text);
  };
  for (std::size_t i = 0; i < script.size();) {
    char c = script[i];
    if (c == '-' && i + 1 < script.size() && script[i + 1] == '-') {  // line comment
      std::size_t end = script.find('\n', i);
      i = end == std::string::npos ? script.size() : end;
      continue;
    }
    if (c == '/' && i + 1 < script.size() && script[i + 1] == '*') {  // block comment
      std::size_t end = script.find("*/", i + 2);
      i = end == std::string::npos ? script.size() : end + 2;
      continue;
    }
    if (c == '\'' || c == '"') {  // quoted text, doubled quotes included
      std::size_t end = i + 1;
      while (end < script.size() && script[end] != c) ++end;
      current.append(script, i, end + 1 - i);
      i = end + 1;
      continue;
    }
    // This is checked after comments and quotes, so a terminator inside either never ends a
    // statement.
    if (script.compare(i, terminator.size(), terminator) == 0) {
      finish();
      i += terminator.size();
      continue;
    }
    current.push_back(c);
    ++i;
  }
  finish();
  return statements;
}

void ExecutaScript(Connection& connection, const std::string& script) {
  for (const auto& statement : SplitScript(script)) connection.Execute(statement);
}

}  // namespace velkor
