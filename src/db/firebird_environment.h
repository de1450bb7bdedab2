#pragma once
// The embedded Firebird engine must run in SuperClassic mode so that several programs (the
// service host, gbak, the operator's isql) can open one database file at the same time;
// the default Super mode refuses a second process. Before the client library is first used
// the process points FIREBIRD (unless the operator set it) at a Firebird root prepared
// here: links to the system's root and a firebird.conf with "ServerMode = SuperClassic".
// Child processes such as gbak inherit the variable.

#include <string>

namespace velkor {

// Prepares the root once per process and sets FIREBIRD; returns the root in use.
std::string PreparaAmbienteFirebird();

}  // namespace velkor
