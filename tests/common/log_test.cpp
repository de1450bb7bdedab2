#include "common/log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "common/clock.h"
#include "common/trace.h"
#include "common/utf8.h"
#include "db/connection.h"
#include "support/child_processes.h"
#include "support/temp_dir.h"
#include "support/test_clock.h"

namespace velkor {
namespace {

using testing::ReadFileBytes;

constexpr std::size_t kPrefix = std::string_view("12/12/2026 06:10:01.123: ").size();

class LogTest : public ::testing::Test {
 protected:
  std::string TodaysLog() const { return ReadFileBytes(CaminhoLog(Now())); }

  // The lines of today's file without their time prefix; also checks prefix and CR LF.
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    std::string bytes = TodaysLog();
    static const std::regex kPrefixPattern(R"(^\d{2}/\d{2}/\d{4} \d{2}:\d{2}:\d{2}\.\d{3}: )");
    std::size_t begin = 0;
    while (begin < bytes.size()) {
      std::size_t end = bytes.find("\r\n", begin);
      EXPECT_NE(end, std::string::npos) << "line without CR LF";
      if (end == std::string::npos) break;
      std::string line = bytes.substr(begin, end - begin);
      EXPECT_TRUE(std::regex_search(line, kPrefixPattern)) << line;
      lines.push_back(Windows1252ToUtf8(line.substr(std::min(kPrefix, line.size()))));
      begin = end + 2;
    }
    return lines;
  }

  testing::TempInstallation install_;
};

TEST_F(LogTest, FileOfTheDayBesideTheExecutable) {
  testing::RelogioDeTeste relogio(FromLocal(2026, 12, 12, 6, 10, 1, 123));
  AdicionaLog("-FSecao = EXECUCAO;");
  std::string path = install_.ExecDir() + "Log/VelkorServiceRDW20261212.log";
  EXPECT_EQ(ReadFileBytes(path), "12/12/2026 06:10:01.123: -FSecao = EXECUCAO;\r\n");
}

TEST_F(LogTest, ReshapesSeparatorAndEntryLines) {
  const std::string longWord(80, 'x');
  const std::string longWithBlanks =
      "DataTarefa.VerificaTarefa com um texto de entrada bem comprido que passa da coluna "
      "setenta e cinco:";
  struct Case {
    std::string text, written;
  } cases[] = {
      {"--", std::string(75, '-')},
      {"DataSessionParametro.ParametroIni:",
       "DataSessionParametro.ParametroIni:" + std::string(41, '-')},
      {longWord + ":", longWord + ":"},  // no break character: written whole, unpadded
      {longWithBlanks,
       "DataTarefa.VerificaTarefa com um texto de entrada bem comprido que passa da"},
      {"-Registro = " + longWord + ";", "-Registro = " + longWord + ";"},
      {"", ""},
  };
  for (const auto& c : cases) AdicionaLog(c.text);
  std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), std::size(cases));
  for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], cases[i].written) << i;
  EXPECT_EQ(lines[1].size(), 75u);
  EXPECT_LE(lines[3].size(), 75u);
}

TEST_F(LogTest, WritesWindows1252Bytes) {
  AdicionaLog("-Não;");
  AdicionaLog("-Emoji \xF0\x9F\x98\x80 e \xE2\x82\xAC;");
  AdicionaLog("-Inválido \xFF;");
  std::string bytes = TodaysLog();
  EXPECT_NE(bytes.find("-N\xE3o;\r\n"), std::string::npos);
  EXPECT_NE(bytes.find("-Emoji ? e \x80;\r\n"), std::string::npos);
  EXPECT_NE(bytes.find("-Inv\xE1lido \xFF;\r\n"), std::string::npos);
  EXPECT_EQ(bytes.find("\xC3"), std::string::npos) << "no UTF-8 in the file";
}

TEST_F(LogTest, FirstLineAfterMidnightStartsANewFile) {
  testing::RelogioDeTeste relogio(FromLocal(2026, 12, 12, 23, 59, 59, 999));
  AdicionaLog("-Antes;");
  relogio.Ajusta(FromLocal(2026, 12, 13, 0, 0, 0, 0));
  AdicionaLog("-Depois;");
  std::string folder = install_.ExecDir() + "Log/";
  EXPECT_EQ(ReadFileBytes(folder + "VelkorServiceRDW20261212.log"),
            "12/12/2026 23:59:59.999: -Antes;\r\n");
  EXPECT_EQ(ReadFileBytes(folder + "VelkorServiceRDW20261213.log"),
            "13/12/2026 00:00:00.000: -Depois;\r\n");
}

// Anyone who can open the file may lock it: a lock must not silence the services' log.
TEST_F(LogTest, ALockOnTheFileDoesNotSilenceIt) {
  AdicionaLog("-Primeira;");
  int holder = ::open(CaminhoLog(Now()).c_str(), O_RDONLY);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  AdicionaLog("-Segunda;");
  ::close(holder);
  EXPECT_EQ(Lines(), (std::vector<std::string>{"-Primeira;", "-Segunda;"}));
}

// Run as root (a `tick` by hand), the folder and the day's file it makes belong to the
// installation's owner, who runs the host; as root the test gives the installation to
// nobody.
TEST_F(LogTest, ANewFileIsReadableByTheGroupOnlyAndTheInstallationsOwners) {
  const uid_t owner = ::geteuid() == 0 ? 65534 : ::geteuid();
  ASSERT_EQ(::chown(install_.ExecDir().c_str(), owner, owner == 65534 ? 65534 : ::getegid()), 0);
  mode_t previous = ::umask(022);
  AdicionaLog("-Primeira;");
  ::umask(previous);
  for (const std::string& made : {install_.ExecDir() + "Log", CaminhoLog(Now())}) {
    struct stat info {};
    ASSERT_EQ(::stat(made.c_str(), &info), 0) << made;
    EXPECT_EQ(info.st_uid, owner) << made;
  }
  struct stat info {};
  ASSERT_EQ(::stat(CaminhoLog(Now()).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  AdicionaLog("-Segunda;");
  EXPECT_EQ(Lines(), (std::vector<std::string>{"-Primeira;", "-Segunda;"}));
}

// A link planted at the day's name (by someone who may write the Log folder) must not make
// the host, perhaps root, append to the file it points at.
TEST_F(LogTest, ALinkAtTheDaysNameIsNotWrittenThrough) {
  std::filesystem::create_directories(install_.ExecDir() + "Log");
  const std::string target = install_.Root() + "alvo.txt";
  testing::WriteFileBytes(target, "intocado\n");
  std::filesystem::create_symlink(target, CaminhoLog(Now()));
  EXPECT_NO_THROW(AdicionaLog("-Perdida;"));
  EXPECT_EQ(ReadFileBytes(target), "intocado\n");
  EXPECT_TRUE(std::filesystem::is_symlink(CaminhoLog(Now())));
}

// Nor a link planted at the Log folder's name: root would make the day's file in the
// folder it points at (and give it to the installation's owner).
TEST_F(LogTest, ALinkAtTheLogFoldersNameIsNotFollowed) {
  const std::string elsewhere = install_.Root() + "outra/";
  std::filesystem::create_directories(elsewhere);
  std::filesystem::create_directory_symlink(elsewhere, install_.ExecDir() + "Log");
  EXPECT_NO_THROW(AdicionaLog("-Perdida;"));
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
  EXPECT_TRUE(std::filesystem::is_symlink(install_.ExecDir() + "Log"));
}

// The day's file is kept open between lines; one removed or replaced under its name (by an
// operator, a cleanup) is opened anew, so no line goes into a file nobody can read.
TEST_F(LogTest, AFileRemovedOrReplacedUnderItsNameIsOpenedAgain) {
  AdicionaLog("-Primeira;");
  std::filesystem::remove(CaminhoLog(Now()));
  AdicionaLog("-Depois de removido;");
  EXPECT_EQ(Lines(), std::vector<std::string>{"-Depois de removido;"});
  const std::string outro = install_.Root() + "outro.log";
  testing::WriteFileBytes(outro, "");
  std::filesystem::rename(outro, CaminhoLog(Now()));
  AdicionaLog("-Depois de trocado;");
  EXPECT_EQ(Lines(), std::vector<std::string>{"-Depois de trocado;"});
}

TEST_F(LogTest, UnwritableFolderLosesTheLineQuietly) {
  testing::WriteFileBytes(install_.ExecDir() + "Log", "a file where the folder should be");
  EXPECT_NO_THROW(AdicionaLog("-Perdida;"));
}

// A full disk cuts a line short (here the file size limit, which fails writes the same way
// at a byte of our choice); once there is room again, the next line starts a line of its
// own instead of being glued to the cut one.
TEST_F(LogTest, ALineCutShortByAFullDiskIsEndedBeforeTheNext) {
  ASSERT_TRUE(testing::RunInChildren(1, [](int) {
    std::signal(SIGXFSZ, SIG_IGN);
    AdicionaLog("-Primeira;");
    const rlimit cheio{std::filesystem::file_size(CaminhoLog(Now())) + kPrefix + 6, RLIM_INFINITY};
    const rlimit livre{RLIM_INFINITY, RLIM_INFINITY};
    if (::setrlimit(RLIMIT_FSIZE, &cheio) != 0) throw std::runtime_error("setrlimit");
    AdicionaLog("-Cortada pelo disco cheio;");
    AdicionaLog("-Perdida;");
    if (::setrlimit(RLIMIT_FSIZE, &livre) != 0) throw std::runtime_error("setrlimit");
    AdicionaLog("-Depois;");
  }));
  EXPECT_EQ(Lines(), (std::vector<std::string>{"-Primeira;", "-Corta", "-Depois;"}));
}

// Threads of one process and processes of their own (`tick` beside the host) write whole
// lines, never parts of two.
TEST_F(LogTest, LinesOfManyThreadsAndProcessesNeverInterleave) {
  constexpr int kProcesses = 3, kThreads = 4, kLines = 200;
  ASSERT_TRUE(testing::RunInChildren(kProcesses, [](int process) {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([process, t] {
        char letter = char('a' + process * kThreads + t);
        for (int i = 0; i < kLines; ++i)
          AdicionaLog("-Processo " + std::to_string(process) + " thread " + std::to_string(t) +
                      " linha " + std::to_string(i) + " " + std::string(100, letter) + ";");
      });
    for (auto& th : threads) th.join();
  }));
  std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), std::size_t(kProcesses * kThreads * kLines));
  static const std::regex kWhole(R"(^-Processo \d thread \d linha \d+ ([a-l])\1{99};$)");
  for (const auto& line : lines) EXPECT_TRUE(std::regex_match(line, kWhole)) << line;
}

TEST_F(LogTest, TraceWritesEntryAndExitAlsoWhenAnExceptionLeaves) {
  auto method = [] {
    Trace trace("DataTarefa.VerificaTarefa");
    trace.Detail("TipoTarefa", "ttaBackup");
    trace.Detail("Ativo", true);
    trace.Step("Verifica", "Agendamentos");
    trace.Note("Verificação da tarefa desativada");
    trace.Error("falhou");
    throw std::runtime_error("falhou");
  };
  EXPECT_THROW(method(), std::runtime_error);
  {
    Trace trace("DataAux.Registro");
    trace.Result(false);
  }
  EXPECT_EQ(Lines(), (std::vector<std::string>{
                         "DataTarefa.VerificaTarefa:" + std::string(49, '-'),
                         "-TipoTarefa = ttaBackup;",
                         "-Ativo = Sim;",
                         "-Verifica: Agendamentos;",
                         "-Verificação da tarefa desativada;",
                         "-Erro = falhou;",
                         "DataTarefa.VerificaTarefa;",
                         "DataAux.Registro:" + std::string(58, '-'),
                         "DataAux.Registro = Não;",
                         "DataAux.Registro;",
                     }));
}

// One call is one physical line whatever the text holds: grep finds an error's cause on
// the error's own line.
TEST_F(LogTest, LineBreaksInsideATextBecomeSeparators) {
  struct Case {
    std::string text, written;
  } cases[] = {
      {"-Erro = a\nb;", "-Erro = a | b;"},
      {"-Erro = a\r\nb;", "-Erro = a | b;"},
      {"-Erro = a\rb;", "-Erro = a | b;"},
      {"-Erro = a\n\nb\r\n;", "-Erro = a |  | b | ;"},
      {"Entrada com\nquebra:", "Entrada com | quebra:" + std::string(54, '-')},
      {"-Não\nsim;", "-Não | sim;"},
  };
  for (const auto& c : cases) AdicionaLog(c.text);
  const std::string bytes = TodaysLog();
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), std::ssize(cases));
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\r'), std::ssize(cases));
  std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), std::size(cases));
  for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], cases[i].written) << i;
}

// The engine's own error text (several lines, the cause on the last) as the tick logs it.
TEST_F(LogTest, AFirebirdErrorLandsOnOneLineWithItsCause) {
  Connection connection("Teste");
  connection.Params().Database = install_.BaseDir() + "NAO_EXISTE.FDB";
  std::string error;
  try {
    connection.Connect();
  } catch (const std::exception& e) {
    error = e.what();
  }
  ASSERT_NE(error.find('\n'), std::string::npos) << "the engine's text spans lines: " << error;
  AdicionaLog("-Erro = " + error + ";");
  std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 1u) << TodaysLog();
  EXPECT_TRUE(lines[0].starts_with("-Erro = ")) << lines[0];
  EXPECT_NE(lines[0].find("NAO_EXISTE.FDB"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find(" | "), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("No such file or directory"), std::string::npos) << lines[0];
}

}  // namespace
}  // namespace velkor
