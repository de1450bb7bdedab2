/*
 * Runs config set. Assignments splits the arguments into name and value pairs. Changes looks each
 * name up, reads any - value from standard input, refuses secrets given on the command line and
 * validates every value. Only when all pass does ComandoConfigSet write, database settings first
 * through one SettingsDatabase, then Config.ini keys. Any refusal returns 2 before anything is
 * written, and each setting written is printed and logged with secrets as ***.
 */
#include "config/set.h"

#include <exception>
#include <iostream>
#include <set>

#include "common/log.h"
#include "common/utf8.h"
#include "config/catalog.h"
#include "config/secret_input.h"
#include "config/settings_store.h"
#include "config/validate.h"

namespace velkor {
namespace {

constexpr int kExitMalformed = 2;
constexpr int kExitFailed = 1;

struct Assignment {
  std::string name, value;
};

// NAME VALUE, or NAME=VALUE ...; false with `why` for another shape.
bool Assignments(const std::vector<std::string>& args, std::vector<Assignment>& out,
                 std::string& why) {
  const char* usage = "write config set NAME VALUE, or config set NAME=VALUE [NAME=VALUE...]";
  if (args.empty()) {
    why = usage;
    return false;
  }
  // A first argument without '=' selects the NAME VALUE form. That form needs exactly two
  // arguments, so its value may hold '=' freely.
  if (args[0].find('=') == std::string::npos) {
    if (args.size() != 2) {
      why = usage;
      return false;
    }
    out.push_back({args[0], args[1]});
    return true;
  }
  for (const std::string& arg : args) {
    const std::size_t equals = arg.find('=');
    // Each argument is split at its first '=': "a=b=c" gives name a, value "b=c". "=x", or a later
    // word without '=', is refused.
    if (equals == std::string::npos || equals == 0) {
      why = "\"" + arg + "\" is not NAME=VALUE; " + usage;
      return false;
    }
    out.push_back({arg.substr(0, equals), arg.substr(equals + 1)});
  }
  return true;
}

bool IsSecret(const Setting& s) { return s.kind == SettingKind::Secret; }

std::string ShownValue(const Setting& s, const std::string& value) {
  if (value.empty()) return "(not set: default " + (s.fallback.empty() ? "none" : s.fallback) + ")";
  return IsSecret(s) ? "***" : value;
}

// The changes, checked; false with the line that refuses them.
bool Changes(const std::vector<Assignment>& assignments, std::istream& in, std::ostream& err,
             std::vector<SettingChange>& changes, std::string& why) {
  std::set<const Setting*> seen;
  bool stdinUsed = false;
  for (const Assignment& a : assignments) {
    const Setting* s = FindSetting(a.name);
    if (!s) {
      why = "unknown setting \"" + a.name + "\" (config show lists them)";
      return false;
    }
    // Settings are told apart by the pointer FindSetting returns, so "Mail.Host" and "mail.host"
    // count as given twice.
    if (!seen.insert(s).second) {
      why = s->name + " is given twice";
      return false;
    }
    std::string value = a.value;
    if (value == "-") {
      // A piped standard input is read to its end by the first -, so a second - would get nothing.
      if (stdinUsed) {
        why = s->name + ": standard input gives one value only: set the other in a call of its own";
        return false;
      }
      stdinUsed = true;
      std::optional<std::string> read = ReadSecret(s->name + ": ", in, err);
      // An empty read is refused rather than taken as clearing; clearing needs an explicit "" on
      // the command line.
      if (!read || read->empty()) {
        why = s->name + ": nothing was read from standard input (give \"\" to clear the setting)";
        return false;
      }
      value = *read;
    } else if (IsSecret(*s) && !value.empty()) {
      why = s->name +
            ": a secret is not taken from the command line, where others may see it: "
            "give - and type it, or pipe it on standard input";
      return false;
    }
    // The stored form from ValidatedValue is what gets written and printed, and it may differ from
    // what was typed.
    std::optional<std::string> stored = ValidatedValue(*s, value, why);
    if (!stored) return false;
    changes.push_back({s, *stored});
  }
  return true;
}

}  // namespace

int ComandoConfigSet(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                     std::ostream& err) {
  std::vector<Assignment> assignments;
  std::vector<SettingChange> changes;
  std::string why;
  if (!Assignments(args, assignments, why) || !Changes(assignments, in, err, changes, why)) {
    err << "config set: " << why << "\n";
    return kExitMalformed;
  }
  bool database = false;
  // The database is opened only when at least one change lives outside Config.ini.
  for (const SettingChange& c : changes)
    database = database || c.setting->store != SettingStore::Ini;
  try {
    if (database) {
      SettingsDatabase settings;
      const std::string notOpen = settings.Open();
      if (!notOpen.empty()) {
        err << "config set: the main database does not open: " << notOpen << "\n";
        return kExitFailed;
      }
      if (!WriteDatabaseSettings(settings.Dados(), changes, why)) {
        err << "config set: " << why << "\n";
        return kExitFailed;
      }
    }
    // Config.ini is written only after the database settings were written, so a database failure
    // leaves the file untouched.
    WriteIniSettings(changes);
  } catch (const std::exception& e) {
    err << "config set: " << e.what() << "\n";
    return kExitFailed;
  }
  for (const SettingChange& c : changes) {
    out << c.setting->name << " = " << ShownValue(*c.setting, c.value) << "\n";
    // The log names each setting and its place, and writes a non-empty secret as ***.
    AdicionaLog("-Configuração alterada (config set) = " + c.setting->name + " (" +
                SettingPlace(*c.setting) +
                "): " + (IsSecret(*c.setting) && !c.value.empty() ? "***" : c.value) + ";");
  }
  return 0;
}

}  // namespace velkor
