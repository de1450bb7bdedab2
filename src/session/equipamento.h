#pragma once
// This machine's record (name, address, volume serial, roles) and its registration in
// CONFIG_EQUIPAMENTO / CONFIG_EQUIPAMENTO_PC, kept current at every session start. The
// volume serial is the machine's identity in the database; the row of the machine that
// holds the main database carries SERVIDOR = 1.

#include "session/registros.h"
#include "session/padrao.h"

namespace velkor {

class Trace;

struct ConnectionParams;

// This machine's role among the hosts of one database, and why: the central is the machine
// that holds the main database. Config.ini [INSTALACAO] Central (1: it is, 0: it is not)
// decides when set; otherwise the connection as it is really made: a file opened here, or a
// server (from Server, or the host prefix of Database) that names this machine by name,
// address or a name resolving to one of its addresses.
struct PapelEquipamento {
  bool central = false;
  std::string motivo;  // e.g. "banco de dados local", "servidor 10.0.0.5 é outra máquina"
};
PapelEquipamento PapelDoEquipamento(const ConnectionParams& FParams);

// Whether this machine counts itself the central (PapelDoEquipamento's decision).
bool BancoDadosNestaMaquina(const ConnectionParams& FParams);

// Whether this host does the central's work now: the machine is the central, and no other
// live central started earlier (presenca.h); where no heartbeat runs, the machine's role.
bool CentralEmAtividade(const PapelEquipamento& FPapel);

class TDataSessionEquipamento : public TDataPadrao {
 public:
  explicit TDataSessionEquipamento(TDataSession& session);

  const TEquipamentoPC& EquiptoPC() const { return equiptoPC_; }

  // Reads this machine's identity and registers it; false when the registration fails
  // (no database connection), with IdEquipamento left 0.
  bool DadosEquipamento();

 private:
  bool RegistraEquipamento();
  int RegistroExistente(const Trace& trace);
  int NovoRegistro(const Trace& trace);
  void AtualizaRegistro(int FIdEquipamento);
  void CriaRegistro(int FIdEquipamento);

  TEquipamentoPC equiptoPC_;
};

}  // namespace velkor
