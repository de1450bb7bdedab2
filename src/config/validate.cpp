/*
 * Checks one value given to `config set` and returns it in its stored form. ValidatedValue applies
 * the rules common to all settings in a fixed order: read-only, control characters, empty value,
 * length, then per-key refusals. Checked then dispatches on the setting's kind. Every refusal
 * becomes one message through the refuse lambda, which adds what the setting accepts.
 */
#include "config/validate.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "common/text.h"
#include "common/utf8.h"
#include "config/backup_schedule.h"
#include "net/smtp_client.h"

namespace velkor {
namespace {

// Bytes are tested as unsigned, so UTF-8 bytes of 0x80 and above pass, while tabs, line breaks,
// NUL and DEL do not.
bool HasControl(const std::string& text) {
  return std::any_of(text.begin(), text.end(),
                     [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

bool AllDigits(const std::string& text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

std::optional<std::string> Switch(const std::string& value) {
  const std::string v = LowerCase(value);
  if (v == "1" || v == "on" || v == "yes" || v == "true" || v == "sim") return "1";
  if (v == "0" || v == "off" || v == "no" || v == "false" || v == "nao" || v == "não") return "0";
  return std::nullopt;
}

// Limiting the input to 18 digits keeps std::stoll from overflowing. The number is printed again,
// so "007" is stored as "7" and "-0" as "0", and it is then held to the setting's minimum and
// maximum.
std::optional<std::string> Number(const Setting& s, const std::string& value) {
  std::string digits = value;
  const bool negative = !digits.empty() && digits[0] == '-';
  if (negative) digits.erase(0, 1);
  if (!AllDigits(digits) || digits.size() > 18) return std::nullopt;
  const std::int64_t n = negative ? -std::stoll(digits) : std::stoll(digits);
  if (n < s.minimum || n > s.maximum) return std::nullopt;
  return std::to_string(n);
}

bool IsUrl(const std::string& value) {
  const std::string v = LowerCase(value);
  std::size_t start = 0;
  if (StartsWith(v, "https://"))
    start = 8;
  else if (StartsWith(v, "http://"))
    start = 7;
  else
    return false;
  const std::string rest = value.substr(start);
  const std::string host = rest.substr(0, rest.find_first_of("/?#"));
  return !host.empty() && host[0] != ':' &&
         std::none_of(value.begin(), value.end(),
                      [](unsigned char c) { return std::isspace(c) || c == '\\'; });
}

bool IsAbsolutePath(const std::string& value) { return !value.empty() && value[0] == '/'; }

std::optional<std::string> Checked(const Setting& s, const std::string& v, std::string& why) {
  switch (s.kind) {
    case SettingKind::Text:
    case SettingKind::Secret: return v;
    case SettingKind::Number: return Number(s, v);
    case SettingKind::Switch: return Switch(v);
    case SettingKind::Email:
      if (s.store == SettingStore::Backup && LowerCase(v) == "off") return std::string("off");
      if (!EnderecoEmailInvalido(v).empty()) return std::nullopt;
      return v;
    case SettingKind::Url: return IsUrl(v) ? std::optional<std::string>(v) : std::nullopt;
    case SettingKind::Path:
      if (s.store == SettingStore::Backup && LowerCase(v) == "off") return std::string("off");
      return IsAbsolutePath(v) ? std::optional<std::string>(v) : std::nullopt;
    case SettingKind::Paths:
      // Pieces split on ';' may be empty. Each non-empty piece must be absolute once trimmed, and
      // the text is kept as given.
      for (const std::string& piece : SplitStringAux(";", v, 0))
        if (!Trim(piece).empty() && !IsAbsolutePath(Trim(piece))) return std::nullopt;
      return v;
    case SettingKind::Security: {
      const std::string l = LowerCase(v);
      if (l == "ssl" || l == "starttls" || l == "none") return l;
      return std::nullopt;
    }
    case SettingKind::Api: {
      const std::string l = LowerCase(v);
      if (l == "whatsgw" || l == "3") return std::string("3");
      if (l == "none" || l == "0") return std::string("0");
      return std::nullopt;
    }
    case SettingKind::Phone: {
      std::string digits;
      // Digits are kept and the separators space, +, (, ), - and . are dropped; any other
      // character refuses the value. For example, "+55 (11) 91234-5678" keeps 13 digits, the most
      // allowed.
      for (char c : v) {
        if (std::isdigit(static_cast<unsigned char>(c)))
          digits += c;
        else if (!std::strchr(" +()-.", c))
          return std::nullopt;
      }
      if (digits.size() < 10 || digits.size() > 13) return std::nullopt;
      return digits;
    }
    case SettingKind::Schedule: {
      std::string reason;
      // The parser's reason becomes the detail of the refusal. An accepted schedule is stored as
      // its description, the same text the reader builds from the rows.
      auto rows = ParseBackupSchedule(v, reason);
      if (!rows) {
        why = reason;
        return std::nullopt;
      }
      return DescribeBackupSchedule(*rows);
    }
    case SettingKind::Choice:
      // Each choice has the form "value=label", and only the part before '=' is compared,
      // case-sensitively, so a choice "2=Two" accepts "2".
      for (const std::string& c : s.choices)
        if (c.substr(0, c.find('=')) == v) return v;
      return std::nullopt;
    // This kind is refused earlier by ValidatedValue and is kept here so the switch names every
    // kind.
    case SettingKind::ReadOnly: return std::nullopt;
  }
  return std::nullopt;
}

// The few keys whose readers accept less than their kind says.
bool SpecialRefusal(const Setting& s, const std::string& v) {
  // Returns true to refuse. The device code takes at most 8 bytes of letters, digits, '-' and '_'.
  // The two protocol keys take "local" or "tcpip" in any case.
  const std::string name = LowerCase(s.name);
  if (name == "instalacao.codigoequipamento")
    return v.size() > 8 || !std::all_of(v.begin(), v.end(), [](unsigned char c) {
             return std::isalnum(c) || c == '-' || c == '_';
           });
  if (name == "dados.protocol" || name == "xml.protocol")
    return LowerCase(v) != "local" && LowerCase(v) != "tcpip";
  return false;
}

}  // namespace

std::optional<std::string> ValidatedValue(const Setting& s, const std::string& given,
                                          std::string& why) {
  // A secret's value is kept out of the message. It is also not trimmed, so any leading or
  // trailing spaces are stored.
  const std::string shown = s.kind == SettingKind::Secret ? "the value" : "\"" + given + "\"";
  const std::string v = s.kind == SettingKind::Secret ? given : Trim(given);
  auto refuse = [&](const std::string& detail) -> std::optional<std::string> {
    why = s.name + ": " + shown + " is not accepted" + (detail.empty() ? "" : " (" + detail + ")") +
          "; " + SettingAccepts(s);
    return std::nullopt;
  };
  if (s.kind == SettingKind::ReadOnly) {
    why = s.name + " is not set here: it is written by `certificate import FILE.pfx`";
    return std::nullopt;
  }
  if (HasControl(v)) return refuse("a line break or control character");
  // An empty value clears a setting, except in the backup store: there e-mail, path and schedule
  // take "off", and the backup switches cannot be emptied.
  if (v.empty()) {
    if (s.store == SettingStore::Backup) {
      if (s.kind == SettingKind::Email || s.kind == SettingKind::Path) return std::string("off");
      if (s.kind == SettingKind::Schedule) return std::string("off");
      return refuse("");
    }
    return std::string();
  }
  // Length is counted in UTF-8 characters, and a maxLength of 0 sets no limit.
  if (s.maxLength && Utf8Length(v) > s.maxLength)
    return refuse("longer than the " + std::to_string(s.maxLength) + " characters it holds");
  if (SpecialRefusal(s, v)) return refuse("");
  std::string detail;
  std::optional<std::string> value = Checked(s, v, detail);
  if (!value) return refuse(detail);
  return value;
}

}  // namespace velkor
