/*
 * Implements the log command. It turns --date, --since and --service into a day, a since key and
 * the catalog's service name. It then streams the day's file through ReadLogLines into a Filtro,
 * which decides line by line what is printed as UTF-8. Times are compared as "yyyyMMddhhmmss"
 * strings, which sort like the moments they stand for. In follow mode it polls every 250 ms,
 * carries the byte offset between reads, and moves to the new file when the day's path changes.
 */
#include "doctor/comando_log.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <ostream>
#include <thread>

#include "common/clock.h"
#include "common/log.h"
#include "common/utf8.h"
#include "doctor/log_reader.h"
#include "service/service_catalog.h"

namespace velkor {
namespace {

constexpr auto kPoll = std::chrono::milliseconds(250);
constexpr int kExitNoLog = 1;
constexpr int kExitMalformed = 2;

// Reads exactly `digits` decimal digits starting at `at`. It gives nothing when the text is too
// short or any character is not a digit.
std::optional<int> Number(const std::string& text, std::size_t at, std::size_t digits) {
  if (at + digits > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = at; i < at + digits; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// "yyyy-MM-dd" as noon of that day; nothing when it is not a real day.
std::optional<DateTime> Day(const std::string& text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  auto year = Number(text, 0, 4), month = Number(text, 5, 2), day = Number(text, 8, 2);
  if (!year || !month || !day || *month < 1 || *month > 12 || *day < 1 || *day > 31)
    return std::nullopt;
  // A day such as the 31st of a 30-day month passes the 1 to 31 range check. Converting to a
  // moment and back, then comparing year, month and day, rejects it whenever the date does not
  // survive the round trip.
  const DateTime moment = FromLocal(*year, *month, *day, 12);
  const LocalDateTime back = ToLocal(moment);
  if (back.year != *year || back.month != *month || back.day != *day) return std::nullopt;
  return moment;
}

// A moment as the lines are compared: "yyyyMMddhhmmss".
std::string Key(DateTime moment) { return FormatDateTime("yyyyMMddhhnnss", moment); }

// The key of a line's time prefix "dd/MM/yyyy hh:mm:ss".
std::string KeyOfLine(std::string_view line) {
  // Expects a line that passed HasTimePrefix, so it has at least 19 characters. It takes the year
  // (6–9), month (3–4), day (0–1), then hour, minute and second, so the key sorts in time order.
  std::string key;
  key.append(line.substr(6, 4)).append(line.substr(3, 2)).append(line.substr(0, 2));
  key.append(line.substr(11, 2)).append(line.substr(14, 2)).append(line.substr(17, 2));
  return key;
}

// --since as the key of the first moment kept: a time of `day`, or a span back from now.
std::optional<std::string> SinceKey(const std::string& text, DateTime day) {
  // A trailing s, m or h means a span back from now, whatever --date says. It takes at most six
  // digits, so the amount fits in an int. The amount is multiplied by 1, 60 or 3600 seconds, so
  // "90s" is 90 seconds back and "2h" is 7200.
  if (text.size() >= 2 && (text.back() == 's' || text.back() == 'm' || text.back() == 'h')) {
    const std::string digits = text.substr(0, text.size() - 1);
    if (digits.size() > 6) return std::nullopt;
    auto amount = Number(digits, 0, digits.size());
    if (!amount) return std::nullopt;
    const int unit = text.back() == 's' ? 1 : text.back() == 'm' ? 60 : 3600;
    return Key(Now() - std::chrono::seconds(std::int64_t(*amount) * unit));
  }
  // Otherwise the text is a time of day: "hh:mm" with seconds 0, or "hh:mm:ss". It is appended to
  // the day's "yyyyMMdd", so "08:30" adds "083000".
  if (text.size() != 5 && text.size() != 8) return std::nullopt;
  auto hour = Number(text, 0, 2), minute = Number(text, 3, 2);
  std::optional<int> second = 0;
  if (text.size() == 8) {
    if (text[5] != ':') return std::nullopt;
    second = Number(text, 6, 2);
  }
  if (text[2] != ':' || !hour || !minute || !second || *hour > 23 || *minute > 59 || *second > 59)
    return std::nullopt;
  char time[40];  // room for any int, though the checks above leave two digits each
  std::snprintf(time, sizeof time, "%02d%02d%02d", *hour, *minute, *second);
  return FormatDateTime("yyyyMMdd", day) + time;
}

// The service's name as the log writes it: any case, "Velkor" may be left out.
const ServicoInfo* ServicePorNome(const std::string& name) {
  // Tries the name as given, then with "Velkor" in front, so a name without the prefix still finds
  // its service.
  if (const ServicoInfo* found = ServicoPeloNome(name)) return found;
  return ServicoPeloNome("Velkor" + name);
}

// Keeps state across calls. A line without a time prefix inherits the verdict of the last prefixed
// line, so kept_ must be reset whenever a new file starts.
class Filtro {
 public:
  Filtro(std::string service, bool errors, std::string since)
      : service_(std::move(service)), errors_(errors), since_(std::move(since)) {}

  // A line an older writer broke inside one call (no time prefix) goes with its call.
  bool Keeps(std::string_view raw) {
    if (!HasTimePrefix(raw)) return kept_;
    const LogLine line = ParseLogLine(raw);
    // All three filters must pass, and an empty service or since means no filter on it. The since
    // test compares two equal-length keys as strings.
    kept_ = (service_.empty() || SameTextIgnoringCase(line.service, service_)) &&
            (!errors_ || IsErrorLine(line)) && (since_.empty() || KeyOfLine(raw) >= since_);
    return kept_;
  }

  // A continuation line at the top of a new file follows no kept line, so it is dropped.
  void NewFile() { kept_ = false; }

 private:
  std::string service_;
  bool errors_;
  std::string since_;
  bool kept_ = false;
};

}  // namespace

int ComandoLog(const OpcoesLog& opcoes, std::ostream& out, std::ostream& err,
               const std::function<bool()>& continua) {
  const std::string prefix = "VelkorServiceRDW log: ";
  const bool today = opcoes.data.empty();
  // With no --date the day is now. A given one must be a real day.
  std::optional<DateTime> day = today ? std::optional<DateTime>(Now()) : Day(opcoes.data);
  if (!day) {
    err << prefix << "--date takes yyyy-MM-dd, a real day (got \"" << opcoes.data << "\")\n";
    return kExitMalformed;
  }
  // A --date that names today is still accepted with --follow, since both sides are compared as
  // "yyyyMMdd".
  if (opcoes.seguir && !today &&
      FormatDateTime("yyyyMMdd", *day) != FormatDateTime("yyyyMMdd", Now())) {
    err << prefix << "--follow reads today's log; leave --date out\n";
    return kExitMalformed;
  }
  std::string since;
  if (!opcoes.desde.empty()) {
    auto key = SinceKey(opcoes.desde, *day);
    if (!key) {
      err << prefix << "--since takes hh:mm, hh:mm:ss or a span back from now such as 90s, "
          << "30m or 2h (got \"" << opcoes.desde << "\")\n";
      return kExitMalformed;
    }
    since = *key;
  }
  std::string service;
  if (!opcoes.servico.empty()) {
    const ServicoInfo* found = ServicePorNome(opcoes.servico);
    if (!found) {
      err << prefix << "unknown service '" << opcoes.servico << "'; the services are "
          << NomesDosServicos() << "\n";
      return kExitNoLog;
    }
    // Uses the catalog's own spelling of the name. The filter compares it without regard to case.
    service = found->nome;
  }

  Filtro filtro(service, opcoes.erros, since);
  const auto print = [&](std::string_view raw) {
    if (filtro.Keeps(raw)) out << Windows1252ToUtf8(raw) << '\n';
  };
  std::string path = CaminhoLog(*day);
  // offset counts the bytes of complete lines already handed out. Follow reads resume after them,
  // and an unfinished last line is read again whole later.
  std::uint64_t offset = 0;
  const bool read = ReadLogLines(path, offset, print);
  // Without --follow, a readable file is success even when no line passes the filter.
  if (!opcoes.seguir) {
    if (read) return 0;
    err << prefix << "no log of " << FormatDateTime("dd/MM/yyyy", *day) << ": " << path
        << " cannot be read\n";
    return kExitNoLog;
  }
  if (!read) err << prefix << "waiting for " << path << "\n";
  // Flushes so a reader at the other end of a pipe sees the backlog before the polling starts.
  out.flush();
  // An empty continua never ends the loop.
  while (!continua || continua()) {
    std::this_thread::sleep_for(kPoll);
    // The path is recomputed on every tick, and comparing it with the path being read detects the
    // change of day.
    const std::string current = CaminhoLog(Now());
    static_cast<void>(ReadLogLines(path, offset, print));  // a missing file: nothing yet
    if (current != path) {  // midnight: the rest of the old day's file, then the new one's
      path = current;
      offset = 0;
      filtro.NewFile();
      static_cast<void>(ReadLogLines(path, offset, print));
    }
    out.flush();
  }
  return 0;
}

}  // namespace velkor
