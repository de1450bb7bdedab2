#pragma once
// Starting and finding programs, and asking a running service host to stop a service.

#include <string>

namespace velkor {

// Starts the program with the parameters (split like a command line: blanks separate,
// double quotes group; no shell is involved) in the program's own folder and waits for it
// to end. False when it could not be started. The window state is accepted for the
// callers' sake and has no meaning here.
bool ExecAndWait(const std::string& program, const std::string& parameters, int windowState);

// Whether a process runs whose executable has that file name (case-insensitive; a name
// ending in ".exe" also matches the same name without it).
bool ExecutavelEstaAberto(const std::string& name);

// Asks the service host listening in PastaExec to stop one service. The machine name must
// be empty (local); with no host listening nothing happens.
void ServiceStop(const std::string& machine, const std::string& service);

// Path of the host's control socket.
std::string CaminhoSocketControle();

void Wait(int milliseconds);

}  // namespace velkor
