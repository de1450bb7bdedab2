#pragma once
// What the checks share: the main database, opened once and only read (queries run in a
// read-only transaction; nothing is written, not even a missing parameter), and what the
// first checks found that later ones weigh their figures against.

#include <cstdint>
#include <string>

#include "db/connection.h"

namespace velkor {

class DoctorContext {
 public:
  DoctorContext();

  // Opens the main database as Config.ini [DADOS] sets it; empty when it opened, else why
  // not. Later checks that need it say so while it does not.
  std::string OpenDados();
  bool DadosOpen() const { return dadosOpen_; }
  Connection& Dados() { return dados_; }

  // A parameter of CONFIG_PARAMETRO as stored, the default when the row is missing.
  std::string Parameter(const std::string& name, const std::string& fallback);
  // The same read as a switch (1 on, anything else off).
  bool Switch(const std::string& name, bool fallback);

  // This machine holds the main database (detected or set in Config.ini): the backups,
  // their archives and the central's work are its business.
  bool central = false;
  // The main database's size, the measure of a backup before any archive exists.
  std::uint64_t dadosSize = 0;

 private:
  Connection dados_{"DoctorDADOS"};
  bool dadosOpen_ = false;
};

}  // namespace velkor
