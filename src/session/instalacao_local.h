#pragma once
// The installation as this machine sees it before anything opens a database: is the folder
// an installation, and its first Config.ini.

#include <string>

#include "db/connection.h"

namespace velkor {

// The connection keys a new Config.ini gets (empty values are left out; user name,
// password and character set never).
std::string ConnectionSection(const std::string& section, const ConnectionParams& p);

// Why PastaExec is not an installation: the folder does not exist, or the main database
// (Config.ini [DADOS], else <exec-dir>/../Base/DADOS.FDB) is a file of this machine that is
// not there. Empty when it is one; a database reached through a server is not looked for.
std::string MotivoSemInstalacao();

// Writes Config.ini with the connection sections the first connection would write ([DADOS]
// and [XML]: Database and Protocol of the built-in settings) when there is none; true when
// it wrote it.
[[nodiscard]] bool CriaConfigIniPadrao();

}  // namespace velkor
