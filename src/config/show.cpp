/*
 * Prints every catalogued setting group by group, either as aligned text or as one ordered JSON
 * document. The main database is opened once. When that fails, the settings it stores are shown as
 * not read, Config.ini settings are still read, and the exit status is 1. ShownValue turns each
 * stored value into what is printed, masking secrets and counting an empty value as not set.
 */
#include "config/show.h"

#include <nlohmann/json.hpp>

#include <ostream>

#include "config/catalog.h"
#include "config/settings_store.h"

namespace velkor {
namespace {

constexpr const char* kNaoDefinido = "(not set)";
constexpr const char* kNaoLido = "(not read: the database does not open)";

struct Shown {
  const Setting* setting;
  std::string value;  // as printed; secrets as ***
  bool set = false;
};

// A stored empty string prints as "(not set)", the same as a missing one. Secrets are the Secret
// kind and any setting keyed SENHA.
Shown ShownValue(const Setting& s, Connection* dados) {
  Shown shown{&s, kNaoDefinido};
  if (s.store != SettingStore::Ini && !dados) {
    shown.value = kNaoLido;
    return shown;
  }
  std::optional<std::string> value = StoredValue(s, dados);
  const bool secret = s.kind == SettingKind::Secret || s.key == "SENHA";
  if (value && !value->empty()) {
    shown.set = true;
    shown.value = secret ? "***" : *value;
  }
  return shown;
}

std::string DefaultText(const Setting& s) { return s.fallback.empty() ? "(none)" : s.fallback; }

}  // namespace

int ComandoConfigShow(bool json, std::ostream& out, std::ostream& err) {
  SettingsDatabase database;
  const std::string why = database.Open();
  Connection* dados = why.empty() ? &database.Dados() : nullptr;
  if (!why.empty()) err << "config show: the main database does not open: " << why << "\n";

  nlohmann::ordered_json groups = nlohmann::ordered_json::array();
  bool first = true;
  for (const SettingGroup& group : SettingGroups()) {
    nlohmann::ordered_json entries = nlohmann::ordered_json::array();
    // A blank line separates the groups, with none before the first.
    if (!json) out << (first ? "" : "\n") << group.title << "\n";
    first = false;
    // The whole catalogue is scanned for each group, so settings keep catalogue order within their
    // group.
    for (const Setting& s : Settings()) {
      if (s.group != group.id) continue;
      Shown shown = ShownValue(s, dados);
      if (json) {
        // JSON gives null for an unset value, and gives the raw fallback, possibly empty, as the
        // default instead of "(none)".
        entries.push_back({{"name", s.name},
                           {"where", SettingPlace(s)},
                           {"value", shown.set ? nlohmann::ordered_json(shown.value) : nullptr},
                           {"default", s.fallback},
                           {"accepts", SettingAccepts(s)},
                           {"meaning", s.meaning}});
        continue;
      }
      out << "  " << s.name << " = " << shown.value << "    (default " << DefaultText(s) << "; "
          << SettingPlace(s) << ")\n";
    }
    if (json)
      groups.push_back({{"group", group.id}, {"title", group.title}, {"settings", entries}});
  }
  if (json) {
    nlohmann::ordered_json doc = {{"database", why.empty() ? nullptr : nlohmann::ordered_json(why)},
                                  {"groups", groups}};
    out << doc.dump(2) << "\n";
  }
  return why.empty() ? 0 : 1;
}

}  // namespace velkor
