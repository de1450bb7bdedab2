#pragma once
// The daily log: one line per call, durable as soon as the call returns, never raising.

#include <string>
#include <string_view>

#include "common/clock.h"

namespace velkor {

// Width of a reshaped entry line and of the "--" separator.
inline constexpr std::size_t kLargura_Log = 75;

// What stands for a line break inside a logged text: the log keeps one physical line per
// call.
inline constexpr std::string_view kSeparadorDeLinhas = " | ";

// Writes one line to <PastaExec>Log/<executable><yyyyMMdd>.log.
void AdicionaLog(std::string_view text);

// The day's log file for a moment.
std::string CaminhoLog(DateTime moment);

// The text as the writer puts it after the time prefix ("--" and entry-line padding).
std::string TextoLinhaLog(std::string_view text);

// While one lives, the lines this thread writes carry "[name] " right after the time
// prefix: seven services write one log, and support staff follow one service's tick by
// its name. Scopes nest; the inner name wins until it ends.
class ServicoDoLog {
 public:
  explicit ServicoDoLog(std::string name);
  ~ServicoDoLog();
  ServicoDoLog(const ServicoDoLog&) = delete;
  ServicoDoLog& operator=(const ServicoDoLog&) = delete;

 private:
  std::string previous_;
};

}  // namespace velkor
