#pragma once
// Identity of the local machine.

#include <string>

namespace velkor {

// 8 upper-case hexadecimal digits identifying the filesystem that holds PastaExec (the
// drive letter of the Windows form is accepted and ignored); empty on failure.
std::string SerialVolume(const std::string& driveLetter);

std::string NomeMaquina();

// First non-loopback IPv4 address, dotted; empty when there is none.
std::string IPv4Maquina();

// Whether a default route exists (the machine can reach the internet).
bool ConexaoInternetAtiva();

}  // namespace velkor
