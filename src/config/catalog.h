#pragma once
// The settings the host reads, one entry each: the name a technician gives `config set`,
// the service it belongs to, where it lives (a key of Config.ini, a parameter of
// CONFIG_PARAMETRO, a column of the mail account, of the WhatsApp gateway's row, of the
// scheduled backups or of the certificate's row), the form of its values and the default
// its reader takes when it is not set.

#include <cstdint>
#include <string>
#include <vector>

namespace velkor {

enum class SettingStore {
  Ini,          // Config.ini [section] key
  Parameter,    // CONFIG_PARAMETRO, the row named `key`
  Mail,         // CONFIG_MAIL, the row ID_CONFIGMAIL = 1, column `key`
  Whatsapp,     // WHATSAPP_CONFIG, the first active row, column `key`
  Backup,       // CONFIG_BACKUP, every row (the schedule, or one column of all of them)
  Certificate,  // CONFIG_CERTIFICADO of issuer 1: shown, written by `certificate import`
};

enum class SettingKind {
  Text,      // any text on one line
  Number,    // a whole number from `minimum` to `maximum`
  Switch,    // 0 or 1 (also on/off, yes/no, true/false)
  Email,     // local@domain
  Url,       // http:// or https:// address
  Path,      // an absolute path
  Paths,     // absolute paths separated by ';'
  Secret,    // a password or token: never shown, never taken from the command line
  Security,  // the mail account's security: ssl, starttls or none
  Api,       // the WhatsApp row's API: whatsgw (3) or none (0)
  Phone,     // a phone number: its digits, 10 to 13
  Schedule,  // the scheduled backups in their human form
  Choice,    // one of `choices` (code=meaning), given by its code
  ReadOnly,  // shown only
};

struct Setting {
  std::string name;   // as given to `config set` (compared without regard to case)
  std::string group;  // the service it belongs to (see SettingGroups)
  SettingStore store;
  std::string section;  // Config.ini section (Ini only)
  std::string key;      // Config.ini key, parameter name or column
  SettingKind kind;
  std::string fallback;                   // the default the reader takes, as shown
  std::int64_t minimum = 0, maximum = 0;  // Number
  std::size_t maxLength = 0;              // the column's length in characters (0: no limit here)
  std::vector<std::string> choices;       // Choice: "code=meaning"
  std::string meaning;                    // one line for `config show` and the README
};

// The groups in the order `config show` prints them, with their titles.
struct SettingGroup {
  std::string id, title;
};
const std::vector<SettingGroup>& SettingGroups();

// Every setting, grouped as SettingGroups orders them.
const std::vector<Setting>& Settings();

// The setting of that name (any case), or nullptr.
const Setting* FindSetting(const std::string& name);

// Where the setting lives, as `config show` prints it: "Config.ini [INSTALACAO] WhatsGWUrl",
// "CONFIG_MAIL.HOST (ID_CONFIGMAIL = 1)", "parameter MensalModo".
std::string SettingPlace(const Setting& setting);

// What the setting accepts, for the line that refuses a value.
std::string SettingAccepts(const Setting& setting);

}  // namespace velkor
