#pragma once
// Where the settings are read and written: the keys of Config.ini, the parameters, and the
// rows of the mail account, the WhatsApp gateway, the scheduled backups and the
// certificate. Reading writes nothing (a missing parameter is its default, not a new row)
// and takes no lock, so it works beside a running host.

#include <optional>
#include <string>
#include <vector>

#include "config/backup_schedule.h"
#include "config/catalog.h"
#include "db/connection.h"

namespace velkor {

// The main database as Config.ini [DADOS] sets it, opened on demand.
class SettingsDatabase {
 public:
  SettingsDatabase();
  // Empty when it opened (or was open), else why not.
  std::string Open();
  bool IsOpen() const { return open_; }
  Connection& Dados() { return dados_; }

 private:
  Connection dados_{"ConfigDADOS"};
  bool open_ = false;
};

// The stored value of a setting; nullopt when it is not set (no key, no row, a null
// column). `dados` is null when the database is not open: its settings read nullopt.
std::optional<std::string> StoredValue(const Setting& setting, Connection* dados);

// The scheduled backups' rows, in the order of their ids.
std::vector<BackupScheduleRow> BackupRows(Connection& dados);

// One value to write: the setting and its value as it is stored ("" clears it).
struct SettingChange {
  const Setting* setting = nullptr;
  std::string value;
};

// Writes every change that lives in the database in one transaction; false with `why`
// (and nothing written) when a change cannot apply (options of scheduled backups when
// there is none). Database errors raise.
[[nodiscard]] bool WriteDatabaseSettings(Connection& dados,
                                         const std::vector<SettingChange>& changes,
                                         std::string& why);

// Writes the Config.ini keys (an empty value removes the key); the file is made when it
// does not exist yet.
void WriteIniSettings(const std::vector<SettingChange>& changes);

}  // namespace velkor
