#pragma once
// Whether a file is open in some process: a database being restored over must not be in
// use, by this host's own connections or by any other program.

#include <string>

namespace velkor {

// Who holds the file: "processo <pid> (<name>)" for the first process found with a
// descriptor on it (this process included), or "outro programa (trava do arquivo)" when
// a program holds a lock on it (the Firebird engine locks the database files it opens,
// which also covers processes of other users whose descriptors this user cannot see).
// Empty when nobody does, or when the file does not exist.
std::string ArquivoEmUso(const std::string& path);

}  // namespace velkor
