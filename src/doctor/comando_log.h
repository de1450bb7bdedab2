#pragma once
// The `log` command: the day's log (Windows-1252, CR LF) printed as UTF-8 for a person,
// filtered by service, error lines and time, and followed as it grows.

#include <functional>
#include <iosfwd>
#include <string>

namespace velkor {

struct OpcoesLog {
  std::string servico{};  // --service: a service's name, any case, "Velkor" may be left out
  bool erros = false;   // --errors: the error lines only (IsErrorLine)
  std::string desde{};  // --since: "hh:mm", "hh:mm:ss", or a span back from now "30s",
                        // "30m", "2h"
  bool seguir = false;  // --follow: keep printing new lines, into the next day's file
  std::string data{};   // --date: "yyyy-MM-dd"; empty: today
};

// Exit status: 0 printed (even nothing), 1 no log of that day or an unknown service (the
// valid names are listed), 2 a malformed --since or --date. With `seguir` it returns only
// when `continua` answers false (asked a few times a second; empty: never).
int ComandoLog(const OpcoesLog& opcoes, std::ostream& out, std::ostream& err,
               const std::function<bool()>& continua = {});

}  // namespace velkor
