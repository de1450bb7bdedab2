#pragma once
// Identity of the local machine.

#include <string>
#include <vector>

namespace velkor {

// 8 upper-case hexadecimal digits identifying the filesystem that holds PastaExec (the
// drive letter of the Windows form is accepted and ignored); empty on failure. Taken from
// the filesystem UUID (a FAT "ABCD-1234" as is, longer ones XOR-folded to 32 bits), else
// from the statfs identifier, so it stays the same across reboots.
std::string SerialVolume(const std::string& driveLetter);

// This machine's code in the database (CONFIG_EQUIPAMENTO_PC.PC_CODIGO): Config.ini
// [INSTALACAO] CodigoEquipamento when set (cloned disks, containers and several
// installations on one filesystem share a volume serial), else SerialVolume. A configured
// code that the column cannot hold (1 to 8 letters, digits, '-' or '_') is ignored with a log
// line naming the key.
std::string CodigoEquipamento();

std::string NomeMaquina();

// First non-loopback IPv4 address, dotted; empty when there is none.
std::string IPv4Maquina();

// Every address of this machine's interfaces, IPv4 and IPv6, loopback included, as text.
std::vector<std::string> EnderecosMaquina();

// What makes host name this machine: "localhost", its computer name, one of its addresses,
// or a name that resolves to one of them; the text says which ("127.0.0.1", "nome da
// máquina", "resolve para 10.0.0.5"). Empty when it names another machine. Results are kept
// for a few minutes, since every session start asks and a name may take a resolver's time.
std::string HostDestaMaquina(const std::string& host);

// Whether a default route exists (the machine can reach the internet).
bool ConexaoInternetAtiva();

}  // namespace velkor
