#pragma once
// The embedded Firebird engine must run in SuperClassic mode so that several programs (the
// service host, gbak, the operator's isql) can open one database file at the same time;
// the default Super mode refuses a second process. Before the client library is first used
// the process points FIREBIRD (unless the operator set it) at a Firebird root prepared
// here, <exec-dir>.firebird/: links to the system's root, a copy of the character-set
// module and a firebird.conf with "ServerMode = SuperClassic". Child processes such as
// gbak inherit the variable.
//
// The engine loads its configuration, plugins and character sets from that root, and the
// host may run as root: the folder must be a real folder of the host's own user that nobody
// else can write. Anything else (a link, another owner, group or other write) is refused,
// and nothing is written through it. The engine's lock folder is left where every program
// that opens the database files embedded finds it (FIREBIRD_LOCK, else /tmp/firebird/).

#include <string>

namespace velkor {

// Prepares the root once per process and sets FIREBIRD; returns the root in use (empty
// when no Firebird is installed). Throws std::runtime_error, saying what to fix, when the
// root's folder is unsafe; a later call tries again.
std::string PreparaAmbienteFirebird();

// The system's Firebird root (its plugins beside it); empty when Firebird is not installed.
std::string RaizFirebirdDoSistema();

// The root prepared for the installation: <exec-dir>.firebird/
std::string PastaRaizFirebird();

// Prepares the folder `root` from the system's Firebird root `system`; throws as above.
void PreparaRaizFirebird(const std::string& root, const std::string& system);

}  // namespace velkor
