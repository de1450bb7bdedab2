#pragma once
// Identity of the local machine.

#include <string>

namespace velkor {

// 8 upper-case hexadecimal digits identifying the filesystem that holds PastaExec (the
// drive letter of the Windows form is accepted and ignored); empty on failure. Taken from
// the filesystem UUID (a FAT "ABCD-1234" as is, longer ones XOR-folded to 32 bits), else
// from the statfs identifier, so it stays the same across reboots.
std::string SerialVolume(const std::string& driveLetter);

std::string NomeMaquina();

// First non-loopback IPv4 address, dotted; empty when there is none.
std::string IPv4Maquina();

// Whether a default route exists (the machine can reach the internet).
bool ConexaoInternetAtiva();

}  // namespace velkor
