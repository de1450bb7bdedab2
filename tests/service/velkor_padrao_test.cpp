/*
 * Exercises the timer tick of the backup service. Each test builds a TVelkorPadrao lazily through
 * the fixture and calls TimerExecucaoTimer by hand. It then judges the result from two things: the
 * slice of today's log written since a mark, and the Status snapshot. Settings reach the service
 * through the Config.ini section named after the task type and through CONFIG_PARAMETRO rows in
 * the installation's database. Cases therefore rewrite those settings and reset the service before
 * the next tick reads them. Where elapsed time matters, a RelogioDeTeste drives the time the ticks
 * see, and renaming the database file away makes the database disappear.
 */
#include "service/velkor_padrao.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/log.h"
#include "common/utf8.h"
#include "queue/agendamento.h"
#include "session/parametro.h"
#include "session/session.h"
#include "support/test_clock.h"
#include "support/test_installation.h"
#include "support/todays_log.h"

namespace velkor {
namespace {

class TickTest : public ::testing::Test {
 protected:
  // Builds the service on first use, so a test can write Config.ini or parameters first. After
  // service_.reset(), the next call builds a fresh object that reads them again. The name, display
  // name and task type are the same for every test.
  TVelkorPadrao& Service() {
    if (!service_)
      service_ = std::make_unique<TVelkorPadrao>("VelkorBackup", "Velkor - Backup", TTipoTarefa::ttaBackup);
    return *service_;
  }
  // Mark takes the current length of today's log, and LogSince returns only what was appended
  // after that offset. Each assertion therefore sees the lines of the ticks it ran.
  std::size_t Mark() { return testing::LogDoDia().size(); }
  std::string LogSince(std::size_t mark) { return testing::LogDoDia().substr(mark); }
  // Releases the service while install_ still exists, because members are destroyed only after
  // TearDown.
  void TearDown() override { service_.reset(); }

  // The installation whose database, Config.ini and log every test here uses.
  testing::TestInstallation install_{true};
  std::unique_ptr<TVelkorPadrao> service_;
};

TEST_F(TickTest, FirstTickDoesBothThenTheIntervalFollowsTheSettings) {
  auto mark = Mark();
  Service().TimerExecucaoTimer();
  std::string first = LogSince(mark);
  EXPECT_NE(first.find("DataTarefa.VerificaTarefa:"), std::string::npos);
  EXPECT_NE(first.find("DataTarefa.ExecutaTarefa:"), std::string::npos);
  // The first tick writes both a verification line and an execution line, since nothing has run
  // yet.
  EXPECT_EQ(Service().Status().intervalo, std::chrono::milliseconds(600))
      << "the 600 ms set at creation applies to the tick after the first";
  mark = Mark();
  Service().TimerExecucaoTimer();
  std::string second = LogSince(mark);
  // Called at once after the first, the second tick is within neither interval, so neither step
  // runs. The tick's own log line still appears.
  EXPECT_EQ(second.find("DataTarefa.VerificaTarefa:"), std::string::npos);
  EXPECT_EQ(second.find("DataTarefa.ExecutaTarefa:"), std::string::npos);
  // With no Config.ini section the execution time defaults to 600 s, so the interval after the
  // second tick is 600000 ms.
  EXPECT_EQ(Service().Status().intervalo, std::chrono::milliseconds(600000));
  EXPECT_NE(second.find("VelkorBackup.TimerExecucaoTimer;"), std::string::npos);
}

TEST_F(TickTest, IntervalsComeFromTheServiceSection) {
  // Each case gives the two raw values and what the service must settle on. Non-numeric, zero,
  // negative or empty values fall back to 3600 s for verification and 600 s for execution. The
  // interval is the smaller of the two in milliseconds: 3600 and 120 give 120000, while 60 and 600
  // give 60000.
  struct Case {
    const char* verificacao;
    const char* execucao;
    int expectedVerificacao, expectedExecucao, expectedMs;
  } cases[] = {
      {"3600", "120", 3600, 120, 120000}, {"60", "600", 60, 600, 60000},
      {"3600", "abc", 3600, 600, 600000}, {"0", "-5", 3600, 600, 600000},
      {"", "", 3600, 600, 600000},
  };
  for (const auto& c : cases) {
    // Resetting makes the next Service() call build an object that reads the Config.ini written
    // just below.
    service_.reset();
    install_.WriteConfigIni(std::string("[ttaBackup]\nTempoVerificacao=") + c.verificacao +
                            "\nTempoExecucao=" + c.execucao + "\n");
    // Two ticks, because the first arms only the start-up interval; the configured one shows after
    // the second.
    Service().TimerExecucaoTimer();
    Service().TimerExecucaoTimer();
    auto s = Service().Status();
    EXPECT_EQ(s.tempoVerificacao, c.expectedVerificacao) << c.verificacao;
    EXPECT_EQ(s.tempoExecucao, c.expectedExecucao) << c.execucao;
    EXPECT_EQ(s.intervalo, std::chrono::milliseconds(c.expectedMs)) << c.execucao;
  }
  // An invalid value is logged with the value found and the default used, as the zero case shows.
  EXPECT_NE(testing::LogDoDia().find("-TempoVerificacao inválido (0), usado 3600;"),
            std::string::npos);
}

TEST_F(TickTest, TheSwitchParameterTurnsTheWorkOnAndOff) {
  // Only a missing row or the value 1 lets verification run. The values 0 and 2 and non-numeric
  // text turn it off, and the tick then logs that verification of the task is disabled.
  struct Case {
    const char* value;  // nullptr: no row
    bool works;
  } cases[] = {{nullptr, true}, {"1", true}, {"0", false}, {"2", false}, {"abc", false}};
  for (const auto& c : cases) {
    service_.reset();
    // Deleting first means each case starts from no row, or from exactly the one inserted with ID
    // -1.
    install_.Dados().Execute("DELETE FROM CONFIG_PARAMETRO WHERE PARAMETRO = 'TarefaVerificacaoBackupVerificar'");
    if (c.value)
      install_.Dados().Execute(
          "INSERT INTO CONFIG_PARAMETRO (ID_PARAMETRO, PARAMETRO, VALOR) VALUES (-1, "
          "'TarefaVerificacaoBackupVerificar', ?)",
          {c.value});
    auto mark = Mark();
    Service().TimerExecucaoTimer();
    std::string log = LogSince(mark);
    EXPECT_EQ(log.find("DataTarefa.VerificaTarefa:") != std::string::npos, c.works)
        << (c.value ? c.value : "missing");
    EXPECT_EQ(log.find("-Verificação de tarefa \"ttaBackup\" desativada;") != std::string::npos, !c.works)
        << (c.value ? c.value : "missing");
  }
  // The loop ends on the abc case, so this is the row that the last tick read.
  Dataset row = install_.Dados().Select(
      "SELECT VALOR FROM CONFIG_PARAMETRO WHERE PARAMETRO = 'TarefaVerificacaoBackupVerificar'");
  EXPECT_EQ(row.Field(0).AsString(), "abc") << "an existing value is left as it is";
}

// An operator who sets 600 seconds expects 600: the timer re-arms after the tick, so the
// next tick finds a few milliseconds less than a whole interval since the last stamp.
TEST(IntervalDue, AnIntervalIsDueWithinTheTimersGranularity) {
  // Devido(now, last, seconds) is checked on instants built from a fixed stamp. The cases show a
  // tolerance of about one second below the interval: 599200 ms of 600 s is due, but 598900 ms is
  // not. A negative elapsed time is judged by its distance, so -600000 ms counts as due.
  DateTime last = FromLocal(2026, 12, 13, 10, 0, 0);
  struct Case {
    std::chrono::milliseconds elapsed;
    int seconds;
    bool due;
  } cases[] = {
      {std::chrono::milliseconds(600050), 600, true},   // the timer's next tick, tick time included
      {std::chrono::milliseconds(599200), 600, true},   // within the granularity
      {std::chrono::milliseconds(598900), 600, false},  // more than a second short
      {std::chrono::milliseconds(600), 600, false},     // the start-up tick 0.6 s after the first
      {std::chrono::milliseconds(3600000), 3600, true},
      {std::chrono::milliseconds(-600000), 600, true},  // a clock set back counts its distance
  };
  for (const auto& c : cases)
    EXPECT_EQ(TVelkorPadrao::Devido(last + c.elapsed, last, c.seconds), c.due)
        << c.elapsed.count() << " ms of " << c.seconds << " s";
}

TEST_F(TickTest, ConfiguredIntervalsComeOutAsConfigured) {
  // Verification every 20 s and execution every 10 s; each step runs once its own period has
  // passed since it last ran.
  install_.WriteConfigIni("[ttaBackup]\nTempoVerificacao=20\nTempoExecucao=10\n");
  DateTime start = Now();
  DateTime clock = start;
  // While relogio lives, the ticks read their time from clock, so moving clock moves the time the
  // service sees.
  testing::RelogioDeTeste relogio([&] { return clock; });
  // Both steps run at 0 s. Execution repeats at 10, 20, 30 and 40 s and verification at 20 and 40
  // s, while 29 s and 39 s fall short of the next period.
  struct Step {
    int atSeconds;  // since the first tick
    bool verifies, executes;
  } steps[] = {{0, true, true}, {10, false, true}, {20, true, true}, {29, false, false},
               {30, false, true}, {39, false, false}, {40, true, true}};
  for (const auto& step : steps) {
    clock = start + std::chrono::seconds(step.atSeconds);
    auto mark = Mark();
    Service().TimerExecucaoTimer();
    std::string log = LogSince(mark);
    EXPECT_EQ(log.find("DataTarefa.VerificaTarefa:") != std::string::npos, step.verifies)
        << "at " << step.atSeconds << " s";
    EXPECT_EQ(log.find("DataTarefa.ExecutaTarefa:") != std::string::npos, step.executes)
        << "at " << step.atSeconds << " s";
  }
}

TEST_F(TickTest, ADatabaseThatDisappearsIsLoggedAndTheServiceRecovers) {
  install_.WriteConfigIni("[ttaBackup]\nTempoVerificacao=3600\nTempoExecucao=120\n");
  Service().TimerExecucaoTimer();
  // Closing the connection before renaming the file makes the next ticks fail to open the
  // database. The file kept aside is restored later.
  std::string database = install_.DadosPath(), aside = database + ".fora";
  install_.Dados().Disconnect();
  std::filesystem::rename(database, aside);
  auto mark = Mark();
  // A failed tick must not throw. The error is logged as -Erro = and counted in falhasSeguidas,
  // which reaches 2 after these two ticks.
  EXPECT_NO_THROW(Service().TimerExecucaoTimer());
  EXPECT_NO_THROW(Service().TimerExecucaoTimer());
  std::string failed = LogSince(mark);
  EXPECT_NE(failed.find("-Erro = "), std::string::npos) << failed;
  EXPECT_NE(failed.find("VelkorBackup.TimerExecucaoTimer;"), std::string::npos);
  auto s = Service().Status();
  EXPECT_EQ(s.falhasSeguidas, 2);
  EXPECT_FALSE(s.ultimoErro.empty());
  EXPECT_EQ(s.intervalo, std::chrono::milliseconds(120000))
      << "a failed tick waits one configured interval, never the start-up 600 ms";

  // Putting the file back lets the next tick reconnect. Success logs the parameters read as Sim,
  // resets falhasSeguidas to 0 and clears ultimoErro.
  std::filesystem::rename(aside, database);
  mark = Mark();
  Service().TimerExecucaoTimer();
  std::string recovered = LogSince(mark);
  EXPECT_EQ(recovered.find("-Erro = "), std::string::npos) << recovered;
  EXPECT_NE(recovered.find("DataSessionParametro.DadosParametros = Sim;"), std::string::npos);
  EXPECT_EQ(Service().Status().falhasSeguidas, 0);
  EXPECT_EQ(Service().Status().ultimoErro, "");
}

// A row whose handler caught a failure does not end the tick; the tick keeps that failure
// apart from the error that ends a tick, and the next tick starts without it.
TEST_F(TickTest, AFailureTheHandlerCaughtIsKeptApartFromTheTicksError) {
  ASSERT_TRUE(install_.Session().SessionStart());
  // One due cmdBackupEnviarAviso row is scheduled, and the table of attempts is made to refuse
  // every insert.
  ASSERT_TRUE(install_.Session().Parametros().GravaParametro("TarefaBackupVerificar", 0));
  ASSERT_TRUE(RegistraAgendamentoUnico(install_.Session(), TTipoTarefa::ttaBackup,
                                       TComando::cmdBackupEnviarAviso, Now(), {}));
  // The attempt of a command the handler does not carry out cannot be recorded.
  install_.RecusaInclusoes("TAREFA_AGENDAMENTO_EXECUCAO");

  // The refused insert shows up in FalhaDaTarefa and in the task-failure fields. ultimoErro and
  // falhasSeguidas count failed ticks only, so they stay clear.
  Service().TimerExecucaoTimer();
  EXPECT_NE(Service().FalhaDaTarefa().find("recusada pelo teste"), std::string::npos)
      << Service().FalhaDaTarefa();
  TVelkorPadrao::Situacao s = Service().Status();
  EXPECT_EQ(s.ultimoErro, "");
  EXPECT_EQ(s.falhasSeguidas, 0);
  // What `ctl status` shows beside the tick's error.
  EXPECT_NE(s.ultimaFalhaDaTarefa.find("recusada pelo teste"), std::string::npos);
  EXPECT_EQ(s.falhasDaTarefaSeguidas, 1);

  // A tick with nothing due clears FalhaDaTarefa and the consecutive count, but
  // ultimaFalhaDaTarefa keeps the last failure.
  Service().TimerExecucaoTimer();  // nothing is due
  EXPECT_EQ(Service().FalhaDaTarefa(), "");
  s = Service().Status();
  EXPECT_EQ(s.falhasDaTarefaSeguidas, 0);
  EXPECT_NE(s.ultimaFalhaDaTarefa.find("recusada pelo teste"), std::string::npos)
      << "the last one stays, with its time";
}

// A row whose operation says no at every attempt (an e-mail of a backup that is not
// recorded) shows in the status as work left undone, naming the row and why; `tick --now`
// runs it though its attempts hold it back, and says so in the log.
TEST_F(TickTest, ARowThatIsRefusedAtEveryAttemptShowsInTheStatusAndRunsNow) {
  ASSERT_TRUE(install_.Session().SessionStart());
  ASSERT_TRUE(install_.Session().Parametros().GravaParametro("TarefaBackupVerificar", 0));
  ASSERT_TRUE(RegistraAgendamentoUnico(install_.Session(), TTipoTarefa::ttaBackup,
                                       TComando::cmdBackupEnviarEmail, Now(),
                                       {{"ID_BACKUP", 4242}}));
  // Tick 2 passes true, the --now request. Both ticks record the refusal naming the command, and
  // falhasDaTarefaSeguidas counts 1 and then 2.
  for (int tick = 1; tick <= 2; ++tick) {
    Service().TimerExecucaoTimer(tick == 2);
    TVelkorPadrao::Situacao s = Service().Status();
    EXPECT_EQ(s.ultimoErro, "");
    EXPECT_NE(s.ultimaFalhaDaTarefa.find("(cmdBackupEnviarEmail) não executado: Backup não "
                                         "encontrado no registro"),
              std::string::npos)
        << s.ultimaFalhaDaTarefa;
    EXPECT_EQ(s.falhasDaTarefaSeguidas, tick);
  }
  // Three attempts a few seconds apart hold the row back for an hour (the dispatcher's own
  // test shows it): --now runs it all the same.
  install_.Dados().Execute(
      "INSERT INTO TAREFA_AGENDAMENTO_EXECUCAO (ID_AGENDAMENTO, DATAHORA, FINALIZADA) "
      "SELECT ID_AGENDAMENTO, CURRENT_TIMESTAMP, 0 FROM TAREFA_AGENDAMENTO");
  // Counts attempt rows. With the extra attempt inserted above, one more row after a --now tick
  // shows the row ran anyway.
  const auto tentativas = [&] {
    return install_.Dados().Select("SELECT COUNT(*) FROM TAREFA_AGENDAMENTO_EXECUCAO").Field(0).AsInteger();
  };
  const std::int64_t antes = tentativas();
  auto mark = Mark();
  Service().TimerExecucaoTimer(true);
  EXPECT_EQ(tentativas(), antes + 1);
  EXPECT_NE(LogSince(mark).find("-Execução imediata pedida (--now): espaçamento de tentativas e "
                                "marcas do dia ignorados;"),
            std::string::npos);
}

TEST_F(TickTest, AFirstTickThatFailsWaitsTheDefaultIntervalWithoutConfigIni) {
  std::string database = install_.DadosPath(), aside = database + ".fora";
  install_.Dados().Disconnect();
  std::filesystem::rename(database, aside);
  // With no Config.ini, a first tick that fails arms the 600000 ms default rather than the 600 ms
  // start-up interval, and counts one failure.
  Service().TimerExecucaoTimer();
  EXPECT_EQ(Service().Status().intervalo, std::chrono::milliseconds(600000));
  EXPECT_EQ(Service().Status().falhasSeguidas, 1);
  // Restores the file before the fixture tears the installation down.
  std::filesystem::rename(aside, database);
}

TEST_F(TickTest, LinesOfTheTickCarryTheServicesName) {
  auto mark = Mark();
  // Every line written during the tick carries the service name in brackets, including those from
  // the parameter and task layers.
  Service().TimerExecucaoTimer();
  std::string log = LogSince(mark);
  for (const char* line : {"[VelkorBackup] VelkorBackup.TimerExecucaoTimer:",
                           "[VelkorBackup] DataSessionParametro.Parametro:",
                           "[VelkorBackup] -TipoTarefa = ttaBackup;",
                           "[VelkorBackup] DataTarefa.ExecutaTarefa:"})
    EXPECT_NE(log.find(line), std::string::npos) << line;
}

TEST_F(TickTest, PauseAndStopCloseTheConnectionsAndContinueRearms) {
  // Start, pause, continue and stop move estado through Executando, Pausado, Executando and
  // Parado. Each step writes its own log line, checked below in today's whole log.
  Service().ServiceStart();
  EXPECT_EQ(Service().Status().estado, TVelkorPadrao::Estado::Executando);
  Service().ServicePause();
  EXPECT_EQ(Service().Status().estado, TVelkorPadrao::Estado::Pausado);
  Service().ServiceContinue();
  EXPECT_EQ(Service().Status().estado, TVelkorPadrao::Estado::Executando);
  Service().ServiceStop();
  EXPECT_EQ(Service().Status().estado, TVelkorPadrao::Estado::Parado);
  std::string log = testing::LogDoDia();
  for (const char* line : {"VelkorBackup.ServiceCreate:", "-Started = Sim;", "-Paused = Sim;",
                           "-Continued = Sim;", "-ServiceStop = Sim;", "VelkorBackup.ServiceStop;"})
    EXPECT_NE(log.find(line), std::string::npos) << line;
}

}  // namespace
}  // namespace velkor
