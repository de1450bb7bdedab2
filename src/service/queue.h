#pragma once
// The `queue` command: the schedule rows of this machine, newest first, as the desktop
// grid shows them.

#include <iosfwd>
#include <string>

namespace velkor {

class TDataSession;

// Rows shown without --all.
inline constexpr int kLinhasFila = 50;

// Writes the schedule rows of the session's equipment as a table; all = every row,
// otherwise the newest kLinhasFila. False, with a message in error, when the session
// cannot start; database errors raise.
bool ImprimeFila(TDataSession& session, bool all, std::ostream& out, std::string& error);

// The command: opens a session of its own. Returns the exit code.
int ComandoFila(bool all, std::ostream& out, std::ostream& err);

}  // namespace velkor
