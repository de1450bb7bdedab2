#pragma once
// This machine's record (name, address, volume serial, roles) and its registration in
// CONFIG_EQUIPAMENTO / CONFIG_EQUIPAMENTO_PC, kept current at every session start. The
// volume serial is the machine's identity in the database; the row of the machine that
// holds the main database carries SERVIDOR = 1.

#include "common/aux_types.h"
#include "session/padrao.h"

namespace velkor {

class Trace;

struct ConnectionParams;

// Whether the main database lies on this machine: the connection opens the file itself
// (Protocol "Local") or goes to a server that names this machine (its computer name, its
// IPv4 address, "localhost" or "127.0.0.1").
bool BancoDadosNestaMaquina(const ConnectionParams& FParams);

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
