#pragma once
// `config set`: writes settings, each checked first. `config set NAME VALUE`, or several
// at once as `config set NAME=VALUE NAME=VALUE ...`; the database's settings of one call
// commit together, then its Config.ini keys are written. A value `-` is read from standard
// input (a secret is taken only so: typed without echo at a terminal, or piped).

#include <iosfwd>
#include <string>
#include <vector>

namespace velkor {

// Exit status: 0 written, 2 a malformed command or value (nothing written), 1 another
// failure (the database, no scheduled backup to set an option of; nothing written).
int ComandoConfigSet(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                     std::ostream& err);

}  // namespace velkor
