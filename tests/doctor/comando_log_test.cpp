// The `log` command on real files written by the log itself.

#include "doctor/comando_log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "common/clock.h"
#include "common/log.h"
#include "support/temp_dir.h"
#include "support/test_clock.h"

namespace velkor {
namespace {

using namespace std::chrono_literals;

// The fixture writes real log lines through AdicionaLog under a test clock, then runs ComandoLog
// into string streams, so each case is checked against the exact bytes a person would see.
class ComandoLogTest : public ::testing::Test {
 protected:
  // A line of `service` (empty: the process's own) written at hh:mm:ss of 14/12/2026.
  void Escreve(int hour, int minute, int second, const std::string& service,
               const std::string& text) {
    // The clock is set before each write, so the line carries that time with 5 ms, printed as .005
    // in the expected lines.
    relogio_.Ajusta(FromLocal(2026, 12, 14, hour, minute, second, 5));
    if (service.empty()) {
      AdicionaLog(text);
      return;
    }
    // While scope lives, lines are tagged with the service name in brackets, as the expected lines
    // show; the tag ends when the function returns.
    ServicoDoLog scope(service);
    AdicionaLog(text);
  }

  // Both streams are emptied first, so each case sees only its own output.
  int Run(const OpcoesLog& opcoes) {
    out_.str("");
    err_.str("");
    return ComandoLog(opcoes, out_, err_);
  }

  testing::TempInstallation install_;
  // The clock starts at 08:00 of the day every line is written on.
  testing::RelogioDeTeste relogio_{FromLocal(2026, 12, 14, 8)};
  std::ostringstream out_, err_;
};

TEST_F(ComandoLogTest, PrintsTheDaysLinesAsUtf8FilteredBySwitches) {
  Escreve(8, 0, 0, "", "Início do host;");
  Escreve(9, 15, 0, "VelkorBackup", "-Não há backup configurado;");
  // The embedded newline is printed as " | " in l3, so one call stays on one printed line.
  Escreve(9, 30, 0, "VelkorDFe", "-Erro = I/O error\nNo such file or directory;");
  Escreve(10, 0, 0, "VelkorBackup", "-Erro ao executar comando no WinRAR;");
  Escreve(10, 30, 0, "VelkorWhatsapp", "-Mensagem enviada;");
  // Now moves to 11:00, after the last line, so a span given to --since counts back from 11:00.
  relogio_.Ajusta(FromLocal(2026, 12, 14, 11));
  const std::string l1 = "14/12/2026 08:00:00.005: Início do host;\n";
  const std::string l2 = "14/12/2026 09:15:00.005: [VelkorBackup] -Não há backup configurado;\n";
  const std::string l3 =
      "14/12/2026 09:30:00.005: [VelkorDFe] -Erro = I/O error | No such file or directory;\n";
  const std::string l4 =
      "14/12/2026 10:00:00.005: [VelkorBackup] -Erro ao executar comando no WinRAR;\n";
  const std::string l5 = "14/12/2026 10:30:00.005: [VelkorWhatsapp] -Mensagem enviada;\n";

  struct Caso {
    const char* caso;
    OpcoesLog opcoes;
    std::string printed;
  };
  const Caso casos[] = {
      {"everything", {}, l1 + l2 + l3 + l4 + l5},
      {"one service, any case", {.servico = "velkorbackup"}, l2 + l4},
      {"a service without Velkor", {.servico = "backup"}, l2 + l4},
      {"errors", {.erros = true}, l3 + l4},
      {"errors of a service", {.servico = "VelkorDFe", .erros = true}, l3},
      {"since hh:mm", {.desde = "09:30"}, l3 + l4 + l5},
      {"since hh:mm:ss", {.desde = "09:30:01"}, l4 + l5},
      {"since a span back from now", {.desde = "89m"}, l4 + l5},
      {"since a span before the day began", {.desde = "20h"}, l1 + l2 + l3 + l4 + l5},
      {"since and errors", {.erros = true, .desde = "10:00"}, l4},
      {"a given day", {.data = "2026-12-14"}, l1 + l2 + l3 + l4 + l5},
      {"nothing kept", {.servico = "VelkorContabil"}, ""},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.caso);
    EXPECT_EQ(Run(caso.opcoes), 0) << err_.str();
    EXPECT_EQ(out_.str(), caso.printed);
    EXPECT_EQ(err_.str(), "");
  }
}

// Requests that are well formed but have nothing to read end with status 1; malformed options end
// with 2. In both cases standard output stays empty.
TEST_F(ComandoLogTest, RefusesWhatItCannotRead) {
  Escreve(8, 0, 0, "", "Início do host;");
  struct Caso {
    const char* caso;
    OpcoesLog opcoes;
    int exitStatus;
    std::string says;
  };
  const Caso casos[] = {
      {"no log that day", {.data = "2026-12-13"}, 1, "no log of 13/12/2026: "},
      {"unknown service",
       {.servico = "VelkorFiscal"},
       1,
       "unknown service 'VelkorFiscal'; the services are VelkorArquivo, VelkorBackup, "},
      {"not a day", {.data = "2026-02-30"}, 2, "--date takes yyyy-MM-dd"},
      {"not a date", {.data = "14/12/2026"}, 2, "--date takes yyyy-MM-dd"},
      {"not a time", {.desde = "25:00"}, 2, "--since takes hh:mm"},
      {"not a span", {.desde = "5x"}, 2, "--since takes hh:mm"},
      {"follow another day", {.seguir = true, .data = "2026-12-13"}, 2, "--follow reads today"},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.caso);
    EXPECT_EQ(Run(caso.opcoes), caso.exitStatus);
    EXPECT_NE(err_.str().find(caso.says), std::string::npos) << err_.str();
    EXPECT_EQ(out_.str(), "");
  }
}

// A line broken by an older writer (no time prefix) goes with its call.
TEST_F(ComandoLogTest, ABrokenLineGoesWithItsCall) {
  Escreve(8, 0, 0, "VelkorDFe", "-Erro = I/O error;");
  Escreve(8, 0, 1, "VelkorBackup", "-Backup;");
  // These lines are appended straight to today's file with no time prefix and with CRLF endings,
  // as an older writer would leave them.
  std::ofstream(CaminhoLog(Now()), std::ios::app | std::ios::binary)
      << "-No such file or directory;\r\n";
  Escreve(8, 0, 2, "VelkorDFe", "-Erro = outra;");
  std::ofstream(CaminhoLog(Now()), std::ios::app | std::ios::binary) << "-continua;\r\n";
  // With the VelkorDFe filter, the unprefixed line after the VelkorBackup call is dropped along
  // with that call, while "-continua;" follows the second DFe line and is printed with LF.
  EXPECT_EQ(Run({.servico = "VelkorDFe"}), 0);
  EXPECT_EQ(out_.str(),
            "14/12/2026 08:00:00.005: [VelkorDFe] -Erro = I/O error;\n"
            "14/12/2026 08:00:02.005: [VelkorDFe] -Erro = outra;\n-continua;\n");
}

// --follow prints the lines written after it started, into the next day's file.
TEST_F(ComandoLogTest, FollowPrintsNewLinesAcrossMidnight) {
  // Now is held as milliseconds in an atomic, so this thread can move time while the follower
  // thread reads the clock.
  std::atomic<std::int64_t> agora{std::chrono::duration_cast<std::chrono::milliseconds>(
                                      FromLocal(2026, 12, 14, 23, 59, 0).time_since_epoch())
                                      .count()};
  // This clock reads agora on every call, so the shift at midnight below is seen without resetting
  // anything.
  testing::RelogioDeTeste relogio(
      [&] { return DateTime(std::chrono::milliseconds(agora.load())); });
  // This line is written before the follower starts, yet the final output includes it: following
  // begins with what today's file already holds.
  AdicionaLog("-Antes;");
  testing::TempDir dir;
  const std::string printed = dir / "out.txt";
  std::atomic<bool> continua{true};
  std::thread seguidor([&] {
    std::ofstream out(printed);
    std::ostringstream err;
    // The last argument is polled to decide whether to keep following. Clearing continua ends the
    // command so the join below returns.
    EXPECT_EQ(ComandoLog({.seguir = true}, out, err, [&] { return continua.load(); }), 0);
  });
  // Bounded waits: the file is read again until the text is there.
  const auto ate = [&](const std::string& text) {
    // Each wait is capped at ten seconds, rereading the printed file every 20 ms, and returns
    // false rather than hanging the test.
    const auto limit = std::chrono::steady_clock::now() + 10s;
    while (testing::ReadFileBytes(printed).find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > limit) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  };
  EXPECT_TRUE(ate("-Antes;\n"));
  AdicionaLog("-Depois do início, ação;");
  EXPECT_TRUE(ate("14/12/2026 23:59:00.000: -Depois do início, ação;\n"));
  // 120 s takes 23:59:00 to 00:01:00 of 15/12, so the next line lands in a new day's file that the
  // follower must switch to.
  agora += 120 * 1000;  // 00:01 of the next day: a new file
  AdicionaLog("-Amanhã;");
  EXPECT_TRUE(ate("15/12/2026 00:01:00.000: -Amanhã;\n"));
  continua = false;
  seguidor.join();
  // Exactly three lines in order: nothing is printed twice after the change of file.
  EXPECT_EQ(testing::ReadFileBytes(printed),
            "14/12/2026 23:59:00.000: -Antes;\n"
            "14/12/2026 23:59:00.000: -Depois do início, ação;\n"
            "15/12/2026 00:01:00.000: -Amanhã;\n");
}

}  // namespace
}  // namespace velkor
