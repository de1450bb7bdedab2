#pragma once
// The hosts working one database. Every running host keeps a row of VELKOR_HOST current (its
// heartbeat: machine code, name, machine and boot, pid, exec folder, role, last seen) and
// reads the others' rows, so that two hosts never do one machine's work or the central's
// work together:
// - two live hosts with one machine code (a cloned disk, a container, two installations on
//   one filesystem): the one started first works, the other does no work of that code;
// - two live hosts that both count themselves the central: the one started first is the
//   central, the other does no central-only work.
// "Live" is seen within the lease (PrazoReserva): a host that died stops counting after it.
// Times are the database server's, so the machines' clocks never matter.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/clock.h"

namespace velkor {

class Connection;

struct HostVisto {
  std::int32_t id = 0;
  std::string codigo, nome, maquina, pastaExec, papel;
  std::int32_t pid = 0;
  bool central = false;
  DateTime inicio{}, visto{};
  bool esteHost = false;
  bool vivo = false;  // seen within the lease
};

// "NAME (código X, pid N, /opt/velkor/Exec/)", for log lines and the status.
std::string DescreveHost(const HostVisto& host);

struct SituacaoPresenca {
  bool registrado = false;
  std::int32_t idHost = 0;
  std::string codigo;
  bool querCentral = false;  // the role detected or set for this machine
  std::string papel;
  std::vector<HostVisto> hosts;          // seen in the last hour, this one included
  std::optional<HostVisto> mesmoCodigo;  // a live host with this code, started earlier
  std::optional<HostVisto> central;      // the live central (this one when it is)

  // This host may do the work of its machine code.
  bool PodeTrabalhar() const { return !mesmoCodigo; }
  // This host is the live central: it wants to be, and no other central started earlier.
  bool EhCentral() const { return querCentral && PodeTrabalhar() && (!central || central->esteHost); }
};

// Seconds a heartbeat or a claim counts without being renewed: Config.ini [INSTALACAO]
// ReservaPrazo (10 to 3600), 60 by default. Heartbeats come six times per lease.
int PrazoReserva();

// The hosts of the database as a host of this machine with that code and role would see
// them, read without registering anything: for a process that is no host (`doctor`). A live
// host of this installation on this machine, if any, is taken as this one.
SituacaoPresenca LePresenca(Connection& connection, const std::string& codigo, bool central,
                            const std::string& papel);

class PresencaHost {
 public:
  // The process's one presence.
  static PresencaHost& DoProcesso();

  // Writes this process's row (the host's tables are added to the database when missing).
  void Registra(Connection& connection, const std::string& codigo, bool central,
                const std::string& papel);
  // Keeps the row current with the role as now decided, and reads the live hosts.
  void Batida(Connection& connection, bool central, const std::string& papel);
  // Removes this process's row; the presence is then unknown again.
  void Encerra(Connection& connection);

  // What the last heartbeat saw; not Registrado before the first (or in a process that never
  // registers, where nothing is arbitrated).
  SituacaoPresenca Situacao() const;

 private:
  PresencaHost() = default;
};

}  // namespace velkor
