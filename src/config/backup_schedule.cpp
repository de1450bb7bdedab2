/*
 * Turns the schedule text a technician writes into BackupScheduleRow codes, and turns rows back
 * into that text. ParseBackupSchedule lower-cases and trims the whole text, splits it at ';' and
 * hands each entry to Entrada. Entrada splits the entry into words with Palavras, reads day names
 * with DiaDaSemana and reads times with Hora. DescribeBackupSchedule works the other way: it
 * groups weekly rows by time, so seven days at one time read back as "daily", and it reuses Hora
 * to find rows whose time is not already four-digit HHMM.
 */
#include "config/backup_schedule.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <tuple>
#include <utility>

#include "common/text.h"
#include "common/utf8.h"

namespace velkor {
namespace {

// Indexed by day code minus one, so index 0 is code 1 (Sunday); DescribeBackupSchedule prints
// these same abbreviations.
constexpr std::array<const char*, 7> kDias = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};
// Portuguese names, accents left out as a technician may type them: "terca", "sabado".
constexpr std::array<const char*, 7> kDiasPt = {"dom", "seg", "ter", "qua", "qui", "sex", "sab"};

// Only "ç" and "á" are swapped, which is what "terça" and "sábado" need to match the unaccented
// names; each search resumes where the last replacement was made.
std::string SemAcentos(std::string text) {
  for (const auto& [de, para] : {std::pair<std::string, std::string>{"ç", "c"}, {"á", "a"}}) {
    for (std::size_t at = text.find(de); at != std::string::npos; at = text.find(de, at))
      text.replace(at, de.size(), para);
  }
  return text;
}

// 1 (Sunday) to 7 (Saturday), or 0.
int DiaDaSemana(const std::string& word) {
  const std::string w = SemAcentos(LowerCase(word));
  // Anything under three characters matches nothing, so "mo" or an empty word gives 0.
  if (w.size() < 3) return 0;
  static const std::array<const char*, 7> kNomes = {"sunday",   "monday", "tuesday", "wednesday",
                                                    "thursday", "friday", "saturday"};
  static const std::array<const char*, 7> kNomesPt = {
      "domingo",      "segunda-feira", "terca-feira", "quarta-feira",
      "quinta-feira", "sexta-feira",   "sabado"};
  for (int i = 0; i < 7; ++i) {
    const std::string en = kNomes[i], pt = kNomesPt[i];
    // Five forms match for each day: the abbreviation in either language, the whole English name,
    // the whole Portuguese name, and the Portuguese name up to its '-' ("segunda" for
    // "segunda-feira"). For "sabado", which has no '-', find gives npos and substr keeps the whole
    // name.
    if (w == kDias[i] || w == kDiasPt[i] || w == en || w == pt || w == pt.substr(0, pt.find('-')))
      return i + 1;
  }
  return 0;
}

// "03:00", "3:00", "0300" as HHMM; empty when it is not a time of day.
std::string Hora(const std::string& text) {
  std::string digits;
  const std::size_t colon = text.find(':');
  // Without a colon, exactly four characters are taken as HHMM. With a colon, the hour has one or
  // two characters and the minutes exactly two, and a one-character hour is zero-padded: "9:05"
  // gives "0905".
  if (colon == std::string::npos) {
    if (text.size() != 4) return {};
    digits = text;
  } else {
    const std::string h = text.substr(0, colon), m = text.substr(colon + 1);
    if (h.empty() || h.size() > 2 || m.size() != 2) return {};
    digits = std::string(2 - h.size(), '0') + h + m;
  }
  // Digits are checked before stoi, so stoi never sees a sign or a letter; "25:00" passes this
  // check and is refused by the range test below.
  if (!std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); }))
    return {};
  if (std::stoi(digits.substr(0, 2)) > 23 || std::stoi(digits.substr(2)) > 59) return {};
  return digits;
}

// Splits on any run of white space and drops empty words, so "mon   22:30" is two words.
std::vector<std::string> Palavras(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

// One entry of the schedule ("mon,wed 22:30"); false with `why` set.
bool Entrada(const std::string& entry, std::vector<BackupScheduleRow>& rows, std::string& why) {
  std::vector<std::string> words = Palavras(entry);
  // An empty entry, such as the one after a trailing ';', adds nothing and is not an error.
  if (words.empty()) return true;
  const std::string first = LowerCase(words[0]);
  // Wraps Hora so that a bad time also fills why with the offending text.
  auto hora = [&](const std::string& text) {
    std::string h = Hora(text);
    if (h.empty()) why = "\"" + text + "\" is not a time of day (HH:MM, 00:00 to 23:59)";
    return h;
  };
  if (first == "monthly" || first == "mensal") {
    if (words.size() != 3) {
      why = "\"" + Trim(entry) + "\": write monthly DAY HH:MM";
      return false;
    }
    const std::string& day = words[1];
    // The size and digit checks run first so stoi only ever sees one or two digits; the day is not
    // checked against the length of any month here.
    if (day.empty() || day.size() > 2 ||
        !std::all_of(day.begin(), day.end(), [](unsigned char c) { return std::isdigit(c); }) ||
        std::stoi(day) < 1 || std::stoi(day) > 31) {
      why = "\"" + day + "\" is not a day of the month (1 to 31)";
      return false;
    }
    std::string h = hora(words[2]);
    if (h.empty()) return false;
    rows.push_back({2, std::stoi(day), h});
    return true;
  }
  // A weekday list must be a single word: "mon, wed 22:30" is three words and is refused here.
  if (words.size() != 2) {
    why = "\"" + Trim(entry) +
          "\": write daily HH:MM, WEEKDAY[,WEEKDAY...] HH:MM or monthly DAY HH:MM";
    return false;
  }
  // The time is checked before the first word is read, so "xyz 25:00" reports the time, not the
  // weekday.
  std::string h = hora(words[1]);
  if (h.empty()) return false;
  if (first == "daily" || first == "diario" || first == "diário") {
    // "daily" is stored as the seven weekly rows of that time, codes 1 to 7.
    for (int dia = 1; dia <= 7; ++dia) rows.push_back({1, dia, h});
    return true;
  }
  for (const std::string& name : SplitStringAux(",", words[0], 0)) {
    const int dia = DiaDaSemana(Trim(name));
    // Rows for earlier names in the list are already pushed when a later name fails, but
    // ParseBackupSchedule then discards them all by returning nullopt.
    if (dia == 0) {
      why = "\"" + name +
            "\" is not a weekday (sun, mon, tue, wed, thu, fri, sat) nor daily or monthly";
      return false;
    }
    rows.push_back({1, dia, h});
  }
  return true;
}

}  // namespace

std::optional<std::vector<BackupScheduleRow>> ParseBackupSchedule(const std::string& text,
                                                                  std::string& why) {
  const std::string t = LowerCase(Trim(text));
  std::vector<BackupScheduleRow> rows;
  // These three words give an engaged optional with no rows, which is how "off" differs from a
  // failure; any other text that yields no rows is refused below.
  if (t == "off" || t == "none" || t == "0") return rows;
  for (const std::string& entry : SplitStringAux(";", t, 0))
    if (!Entrada(entry, rows, why)) return std::nullopt;
  if (rows.empty()) {
    why = "no backup named (write off to have none)";
    return std::nullopt;
  }
  // Sorting by kind, then time, then day puts equal rows side by side, so unique (with the
  // defaulted ==) drops the duplicates: "daily 03:00; mon 03:00" gives eight rows and keeps seven.
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
    return std::tie(a.tipo, a.hora, a.dia) < std::tie(b.tipo, b.hora, b.dia);
  });
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  return rows;
}

std::string DescribeBackupSchedule(const std::vector<BackupScheduleRow>& rows) {
  if (rows.empty()) return "off";
  std::vector<std::string> parts;
  std::map<std::string, std::vector<int>> semanais;  // HHMM -> the days
  auto horaLegivel = [](const std::string& hhmm) {
    return hhmm.substr(0, 2) + ":" + hhmm.substr(2);
  };
  for (const BackupScheduleRow& r : rows) {
    // Hora returns its input unchanged only for an in-range four-digit HHMM, so a stored "3:00" or
    // "2500" counts as invalid here.
    const bool horaValida = Hora(r.hora) == r.hora;
    const bool diaValido = r.tipo == 1 ? r.dia >= 1 && r.dia <= 7 : r.dia >= 1 && r.dia <= 31;
    if ((r.tipo != 1 && r.tipo != 2) || !horaValida || !diaValido) {
      parts.push_back("TIPO " + std::to_string(r.tipo) + " DIA " + std::to_string(r.dia) +
                      " HORA " + r.hora + " (skipped by the service)");
    } else if (r.tipo == 1) {
      // Valid weekly rows are grouped by HHMM; the map orders the times as strings, which for four
      // digits is time order.
      semanais[r.hora].push_back(r.dia);
    } else {
      parts.push_back("monthly " + std::to_string(r.dia) + " " + horaLegivel(r.hora));
    }
  }
  std::vector<std::string> weekly;
  for (auto& [hora, dias] : semanais) {
    // Days may arrive repeated, so they are sorted and made unique here. Seven distinct days
    // become "daily"; otherwise the days are named Sunday first, so days 2 and 4 at "2230" give
    // "mon,wed 22:30". kDias[d - 1] stays in range because only days 1 to 7 reach the map.
    std::sort(dias.begin(), dias.end());
    dias.erase(std::unique(dias.begin(), dias.end()), dias.end());
    if (dias.size() == 7) {
      weekly.push_back("daily " + horaLegivel(hora));
      continue;
    }
    std::string names;
    for (int d : dias) names += std::string(names.empty() ? "" : ",") + kDias[d - 1];
    weekly.push_back(names + " " + horaLegivel(hora));
  }
  // Weekly entries come first, then monthly and skipped rows in the order the rows were given.
  weekly.insert(weekly.end(), parts.begin(), parts.end());
  std::string text;
  for (const auto& p : weekly) text += (text.empty() ? "" : "; ") + p;
  return text;
}

}  // namespace velkor
