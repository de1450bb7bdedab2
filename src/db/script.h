#pragma once
// Runs an SQL script the way the suite's scripts are written for isql: statements end with
// the current terminator (";" until a "SET TERM" line changes it, so PSQL bodies can hold
// ";"), comments and quoted texts are respected, and each statement is committed on its
// own. COMMIT statements are skipped, as every statement already commits.

#include <string>
#include <vector>

namespace velkor {

class Connection;

// The statements of a script, in order, without terminators and SET TERM lines.
std::vector<std::string> SplitScript(const std::string& script);

// Runs every statement; the first failure raises with the database's message.
void ExecutaScript(Connection& connection, const std::string& script);

}  // namespace velkor
