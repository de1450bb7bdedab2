#include "common/run_program.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "support/temp_dir.h"

namespace velkor {
namespace {
namespace fs = std::filesystem;
using std::chrono::milliseconds;

// An executable shell script in the folder.
std::string WriteScript(const std::string& path, const std::string& body) {
  testing::WriteFileBytes(path, "#!/bin/sh\n" + body);
  fs::permissions(path, fs::perms::owner_all);
  return path;
}

ProgramCall Call(const std::string& program, std::vector<std::string> arguments = {}) {
  ProgramCall call;
  call.program = program;
  call.arguments = std::move(arguments);
  return call;
}

// Gone, or dead and only waiting for its parent (init) to collect it.
bool ProcessIsGone(const std::string& pidText) {
  std::ifstream stat("/proc/" + pidText + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  std::size_t afterName = line.rfind(')');
  return afterName != std::string::npos && line.compare(afterName + 2, 1, "Z") == 0;
}

// A killed process ends once the kernel schedules it: waits up to 10 s for that.
bool ProcessEnds(const std::string& pidText) {
  for (int i = 0; i < 1000 && !ProcessIsGone(pidText); ++i)
    std::this_thread::sleep_for(milliseconds(10));
  return ProcessIsGone(pidText);
}

TEST(RunProgram, ArgumentsArriveOneByOneInTheWorkingFolder) {
  testing::TempDir dir;
  std::string folder = dir / "pasta com \"aspas\" e espaço";
  fs::create_directories(folder);
  std::string script =
      WriteScript(dir / "mostra argumentos.sh",
                  "pwd -P > saida.txt\n"
                  "for a in \"$@\"; do printf '[%s]\\n' \"$a\" >> saida.txt; done\n");
  ProgramCall call = Call(script, {"a b", "C:\\Meus \"Documentos\"/It's", "", "$HOME", "*", "-x"});
  call.workingFolder = folder;

  ProgramOutcome outcome = RunProgram(call);
  ASSERT_TRUE(outcome.Succeeded()) << outcome.Describe();
  EXPECT_EQ(testing::ReadFileBytes(folder + "/saida.txt"),
            fs::canonical(folder).string() +
                "\n[a b]\n[C:\\Meus \"Documentos\"/It's]\n[]\n[$HOME]\n[*]\n[-x]\n");
}

TEST(RunProgram, ExtraVariablesAreAddedOrReplaceOurs) {
  testing::TempDir dir;
  ASSERT_EQ(setenv("ISC_USER", "do-processo", 1), 0);
  std::string script =
      WriteScript(dir / "ambiente.sh",
                  "printf '%s|%s|%s|%s' \"$ISC_USER\" \"$ISC_PASSWORD\" \"$VELKOR_TESTE_AMBIENTE\" "
                  "\"$(env | grep -c '^ISC_USER=')\" > \"$1\"\n");
  ProgramCall call = Call(script, {dir / "ambiente.txt"});
  call.environment = {{"ISC_USER", "SYSDBA"}, {"ISC_PASSWORD", "s3nh@ com espaço"}};

  ProgramOutcome outcome = RunProgram(call);
  unsetenv("ISC_USER");
  ASSERT_TRUE(outcome.Succeeded()) << outcome.Describe();
  EXPECT_EQ(testing::ReadFileBytes(dir / "ambiente.txt"), "SYSDBA|s3nh@ com espaço||1");
}

TEST(RunProgram, ReportsHowTheProgramEnded) {
  struct Case {
    ProgramCall call;
    int exitCode, signal;
    std::string described;
  };
  const std::vector<Case> cases = {
      {Call("/bin/true"), 0, 0, "exit code 0"},
      {Call("/bin/false"), 1, 0, "exit code 1"},
      {Call("/bin/sh", {"-c", "exit 7"}), 7, 0, "exit code 7"},
      {Call("/bin/sh", {"-c", "kill -TERM $$"}), -1, SIGTERM, "signal 15"},
      {Call("/bin/sh", {"-c", "kill -KILL $$"}), -1, SIGKILL, "signal 9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call.arguments.empty() ? c.call.program : c.call.arguments.back());
    ProgramOutcome outcome = RunProgram(c.call);
    EXPECT_TRUE(outcome.started) << outcome.error;
    EXPECT_FALSE(outcome.timedOut);
    EXPECT_EQ(outcome.exitCode, c.exitCode);
    EXPECT_EQ(outcome.signal, c.signal);
    EXPECT_EQ(outcome.Describe(), c.described);
    EXPECT_EQ(outcome.Succeeded(), c.described == "exit code 0");
  }
}

TEST(RunProgram, RefusesWhatIsNotAnAbsolutePathToAProgram) {
  testing::TempDir dir;
  testing::WriteFileBytes(dir / "sem-permissao.sh", "#!/bin/sh\n");
  fs::create_directories(dir / "pasta");
  struct Case {
    std::string program, reason;
  };
  const std::vector<Case> cases = {
      {"true", "not an absolute program path"},  // never looked up in PATH
      {"bin/true", "not an absolute program path"},
      {"./true", "not an absolute program path"},
      {"", "not an absolute program path"},
      {dir / "nao-existe", "No such file"},
      {dir / "sem-permissao.sh", "Permission denied"},
      {dir / "pasta", "Permission denied"},
  };
  for (const Case& c : cases) {
    ProgramOutcome outcome = RunProgram(Call(c.program));
    EXPECT_FALSE(outcome.started) << c.program;
    EXPECT_NE(outcome.error.find(c.reason), std::string::npos)
        << c.program << ": " << outcome.error;
    EXPECT_EQ(outcome.Describe(), outcome.error);
    EXPECT_FALSE(outcome.Succeeded());
  }
}

// The program starts a grandchild that ignores SIGTERM; when the time is up both must go,
// the grandchild by the SIGKILL that follows the grace. A program that ignores SIGTERM
// itself ends with SIGKILL.
TEST(RunProgram, ATimeOutEndsTheWholeProcessGroup) {
  struct Case {
    std::string childTrap;
    int signal;
  };
  const std::vector<Case> cases = {{"", SIGTERM}, {"trap '' TERM\n", SIGKILL}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.childTrap);
    testing::TempDir dir;
    std::string script =
        WriteScript(dir / "grupo.sh", c.childTrap +
                                          "/bin/sh -c \"trap '' TERM; exec sleep 600\" &\n"
                                          "echo $! > neto.pid\n"
                                          "echo $$ > filho.pid\n"
                                          "while :; do sleep 1; done\n");
    ProgramCall call = Call(script);
    call.workingFolder = dir.Path();
    call.timeout = milliseconds(3000);
    call.grace = milliseconds(300);

    ProgramOutcome outcome = RunProgram(call);
    EXPECT_TRUE(outcome.started);
    EXPECT_TRUE(outcome.timedOut);
    EXPECT_EQ(outcome.signal, c.signal);
    EXPECT_FALSE(outcome.Succeeded());
    EXPECT_EQ(outcome.Describe(), "timed out (signal " + std::to_string(c.signal) + ")");
    std::string child = testing::ReadFileBytes(dir / "filho.pid");
    std::string grandchild = testing::ReadFileBytes(dir / "neto.pid");
    ASSERT_FALSE(child.empty());
    ASSERT_FALSE(grandchild.empty());
    child.pop_back();
    grandchild.pop_back();
    EXPECT_TRUE(ProcessIsGone(child)) << "collected by the call";
    EXPECT_TRUE(ProcessEnds(grandchild));
  }
}

TEST(RunProgram, CapturesTheEndOfStandardErrorWhenAsked) {
  testing::TempDir dir;
  // 100 KiB between a first and a last line: only the last 64 KiB are kept.
  std::string script = WriteScript(dir / "erros.sh",
                                   "echo primeira >&2\n"
                                   "head -c 102400 /dev/zero | tr '\\0' x >&2\n"
                                   "echo ultima >&2\n"
                                   "exit 3\n");
  ProgramCall call = Call(script);
  call.captureStderr = true;

  ProgramOutcome outcome = RunProgram(call);
  EXPECT_EQ(outcome.exitCode, 3);
  ASSERT_EQ(outcome.stderrText.size(), 64u * 1024);
  EXPECT_EQ(outcome.stderrText.substr(outcome.stderrText.size() - 8), "xultima\n");
  EXPECT_EQ(outcome.stderrText.find("primeira"), std::string::npos);

  call.stderrLimit = 4;
  EXPECT_EQ(RunProgram(call).stderrText, "ima\n");
}

// For a log line: the end of standard error on one line.
TEST(RunProgram, StderrTailIsOneLine) {
  ProgramOutcome outcome;
  outcome.stderrText = "gbak: ERROR:primeira\r\ngbak: ERROR:segunda\ngbak:Exiting\n\n";
  EXPECT_EQ(outcome.StderrTail(), "gbak: ERROR:primeira / gbak: ERROR:segunda / gbak:Exiting");
  EXPECT_EQ(outcome.StderrTail(10), ":Exiting");
  outcome.stderrText.clear();
  EXPECT_EQ(outcome.StderrTail(), "");
}

// Its output keeps waking the call up: the time-out must still come.
TEST(RunProgram, AProgramThatNeverStopsWritingStillTimesOut) {
  ProgramCall call = Call("/bin/sh", {"-c", "exec yes erro >&2"});
  call.captureStderr = true;
  call.timeout = milliseconds(500);
  call.grace = milliseconds(300);

  ProgramOutcome outcome = RunProgram(call);
  EXPECT_TRUE(outcome.timedOut);
  EXPECT_EQ(outcome.signal, SIGTERM);
  ASSERT_EQ(outcome.stderrText.size(), call.stderrLimit);
  EXPECT_NE(outcome.stderrText.find("erro\nerro\n"), std::string::npos);  // cut anywhere
}

// A grandchild left running keeps the pipe open: the program's end is what counts.
TEST(RunProgram, AGrandchildHoldingStandardErrorDoesNotHoldTheCall) {
  testing::TempDir dir;
  std::string script = WriteScript(dir / "deixa-neto.sh",
                                   "sleep 600 &\n"
                                   "echo $! > neto.pid\n"
                                   "echo pronto >&2\n");
  ProgramCall call = Call(script);
  call.workingFolder = dir.Path();
  call.captureStderr = true;

  ProgramOutcome outcome = RunProgram(call);
  std::string grandchild = testing::ReadFileBytes(dir / "neto.pid");
  if (!grandchild.empty()) kill(std::stoi(grandchild), SIGKILL);
  EXPECT_TRUE(outcome.Succeeded()) << outcome.Describe();
  EXPECT_EQ(outcome.stderrText, "pronto\n");
}

TEST(RunProgram, StandardOutputJoinsTheCapturedTextWhenAsked) {
  testing::TempDir dir;
  ProgramCall call = Call(WriteScript(dir / "fala.sh", "echo saida\necho erro >&2\n"));
  call.captureStderr = true;
  EXPECT_EQ(RunProgram(call).stderrText, "erro\n");
  call.captureStdout = true;
  EXPECT_EQ(RunProgram(call).stderrText, "saida\nerro\n");
}

// A started program goes on without us; one that cannot start says why.
TEST(StartProgram, StartsWithoutWaitingAndReportsWhatCannotStart) {
  testing::TempDir dir;
  const std::string marca = dir / "pronto.txt";
  ProgramCall call =
      Call(WriteScript(dir / "lento.sh", "sleep 0.3\necho \"$1\" > pronto.txt\n"), {"-2"});
  call.workingFolder = dir.Path();
  std::string error;
  ASSERT_TRUE(StartProgram(call, error)) << error;
  EXPECT_FALSE(fs::exists(marca)) << "the call waited for the program";
  for (int i = 0; i < 1000 && testing::ReadFileBytes(marca).empty(); ++i)
    std::this_thread::sleep_for(milliseconds(10));
  EXPECT_EQ(testing::ReadFileBytes(marca), "-2\n");

  for (const std::string& program : {std::string("lento.sh"), dir / "ausente"}) {
    EXPECT_FALSE(StartProgram(Call(program), error)) << program;
    EXPECT_NE(error.find(program), std::string::npos) << error;
  }
}

// A stream in both directions: what the program writes is read whole, and a program that
// stops reading early makes the writes fail without ending us (no SIGPIPE).
TEST(StreamedProgram, MovesAStreamEitherWayAndSurvivesAReaderThatStops) {
  ProgramCall escreve = Call("/bin/sh", {"-c", "head -c 3000000 /dev/zero; echo fim >&2"});
  escreve.captureStderr = true;
  StreamedProgram saida(escreve, StreamedProgram::Stream::ItsOutput);
  ASSERT_TRUE(saida.Started());
  std::size_t lidos = 0;
  char bloco[65536];
  for (ssize_t n; (n = ::read(saida.Fd(), bloco, sizeof bloco)) > 0;)
    lidos += static_cast<std::size_t>(n);
  ProgramOutcome fim = saida.Wait();
  EXPECT_EQ(lidos, 3000000u);
  EXPECT_TRUE(fim.Succeeded());
  EXPECT_EQ(fim.stderrText, "fim\n");

  StreamedProgram entrada(Call("/bin/sh", {"-c", "head -c 10 >/dev/null; exit 3"}),
                          StreamedProgram::Stream::ItsInput);
  ASSERT_TRUE(entrada.Started());
  const std::string megabyte(1 << 20, 'x');
  bool aceito = true;
  for (int i = 0; i < 64 && aceito; ++i) aceito = entrada.Write(megabyte);
  EXPECT_FALSE(aceito) << "the program stopped reading";
  EXPECT_EQ(entrada.Wait().exitCode, 3);

  StreamedProgram relativo(Call("sh"), StreamedProgram::Stream::ItsOutput);
  EXPECT_FALSE(relativo.Started());
  EXPECT_FALSE(relativo.Wait().started);
}

}  // namespace
}  // namespace velkor
