// The frame shared by the verification rules (switches, equipment, today's row, day markers)
// and the rules of the kinds Registro, Whatsapp, Notificacao, Egg, DFe and Contabil, run
// through the dispatcher's VerificaTarefa on real databases.

#include <gtest/gtest.h>

#include "common/machine.h"
#include "session/auxiliar.h"
#include "support/test_clock.h"
#include "task/verificacao_comum.h"
#include "task/verificacao_fixture.h"

namespace velkor {
namespace {

using testing::VerificacaoTest;

// The yyyyMMdd suffix that the day markers in SISTEMA_REGISTRO carry.
std::string Hoje() { return FormatDateTime("yyyyMMdd", Now()); }

// ---- the frame -----------------------------------------------------------------------------

TEST_F(VerificacaoTest, RulesOfTheCentralMachineWriteNothingOnAnotherMachine) {
  Start(10, 5);
  // Work would be due for every rule on the central machine.
  install_.Dados().Execute("UPDATE WHATSAPP_CONFIG SET API = 3");
  install_.Dados().Execute(
      "INSERT INTO WHATSAPP_MENSAGEM (ID_WHATSAPPMSG, DATAHORA, ENVIADO) "
      "VALUES (1, DATEADD(-1 HOUR TO CURRENT_TIMESTAMP), 0)");
  Parametro("MensalModo", "1");
  // From here the session counts as another machine's.
  ForaDoEquipamentoCentral();

  for (TTipoTarefa kind : {TTipoTarefa::ttaRegistro, TTipoTarefa::ttaApiWhatsapp,
                           TTipoTarefa::ttaNotificacao, TTipoTarefa::ttaBackup,
                           TTipoTarefa::ttaContabil, TTipoTarefa::ttaDFe}) {
    // Marked for each kind, so the log checks see only that kind's lines.
    marca_ = Log().size();
    EXPECT_FALSE(Verifica(kind)) << TipoTarefaToStr(kind);
    EXPECT_TRUE(NoLog("-Verificação executada somente pelo equipamento central;")) << TipoTarefaToStr(kind);
  }
  // No rows are written, and no day markers either, so a later run on the central machine is not
  // blocked.
  EXPECT_EQ(TodosAgendamentos(), 0u);
  EXPECT_EQ(install_.Dados().Select("SELECT COUNT(*) FROM SISTEMA_REGISTRO").Field(0).AsInteger(), 0)
      << "no day marker either";

  // The file rule keeps every machine's own executables: it runs here, for this machine.
  EXPECT_TRUE(Verifica(TTipoTarefa::ttaArquivo));
  // The log cleanup row is written for this machine's equipment.
  Dataset limpeza = Agendamentos(TComando::cmdArquivoLimparLog);
  ASSERT_EQ(limpeza.RecordCount(), 1u);
  EXPECT_EQ(limpeza.FieldByName("ID_EQUIPAMENTO").AsInteger(), equipamento_);
}

TEST_F(VerificacaoTest, ASwitchOffStopsItsRuleBeforeAnythingIsWritten) {
  Start(10, 5);
  install_.Dados().Execute("UPDATE WHATSAPP_CONFIG SET API = 3");
  install_.Dados().Execute(
      "INSERT INTO WHATSAPP_MENSAGEM (ID_WHATSAPPMSG, DATAHORA, ENVIADO) "
      "VALUES (1, DATEADD(-1 HOUR TO CURRENT_TIMESTAMP), 0)");
  // Each case turns off one switch, checks the refusal, and turns it back on.
  struct Case {
    TTipoTarefa kind;
    const char* chave;
    const char* valor;  // nullptr: the parameter is missing
    const char* linha;
  } cases[] = {
      {TTipoTarefa::ttaRegistro, "TarefaVerificacaoRegistroVerificar", "0", "-Verificação da tarefa desativada;"},
      {TTipoTarefa::ttaApiWhatsapp, "TarefaWhatsappVerificar", "2", "-Verificação da tarefa desativada;"},
      {TTipoTarefa::ttaNotificacao, "TarefaNotificacaoVerificar", "0", "-Verificação da tarefa desativada;"},
      {TTipoTarefa::ttaArquivo, "TarefaAtualizacaoSistemaVerificar", "0", "-Verificação da tarefa desativada;"},
      {TTipoTarefa::ttaContabil, "TarefaContabilVerificar", "não", "-Verificação da tarefa desativada;"},
      {TTipoTarefa::ttaDFe, "TarefaDFeVerificar", "0", "-Verificação da tarefa desativada;"},
      {TTipoTarefa::ttaBackup, "TarefaBackupVerificar", "0", "-Verificação da tarefa desativada;"},
      {TTipoTarefa::ttaBackup, "BackupModo", "0", "-Backup automático desativado;"},
      // The Egg rule is off unless switched on: the missing switch is created with 0.
      {TTipoTarefa::ttaEgg, "TarefaEggVerificar", nullptr, "-Verificação da tarefa desativada;"},
  };
  for (const Case& c : cases) {
    // The Whatsapp switch is off with 2 and the Contabil switch with "não", as these cases use
    // them.
    if (c.valor) Parametro(c.chave, c.valor);
    marca_ = Log().size();
    EXPECT_FALSE(Verifica(c.kind)) << c.chave;
    EXPECT_TRUE(NoLog(c.linha)) << c.chave;
    // The equipment check is not logged, which shows the switch is read before it.
    EXPECT_FALSE(NoLog("-Verifica: Equipamento;")) << c.chave << ": the switch comes first";
    // Switched back on, so the second backup case passes TarefaBackupVerificar and stops at
    // BackupModo instead.
    if (c.valor) Parametro(c.chave, "1");
  }
  // The missing Egg switch was created with "0" by the verification itself.
  EXPECT_EQ(ParametroGravado("TarefaEggVerificar"), "0");
  EXPECT_EQ(TodosAgendamentos(), 0u);
}

// Rules whose row is due once a day: a second verification finds today's row (whether it ran
// or not) and writes nothing; the next day a new row is written even if yesterday's never ran.
TEST_F(VerificacaoTest, DailyRowsAreWrittenOnceADay) {
  Start(10, 5);
  // With no backup configurations, the backup rule writes only its daily row.
  install_.Dados().Execute("DELETE FROM CONFIG_BACKUP");
  struct Case {
    TTipoTarefa kind;
    TComando comando;
  } cases[] = {
      {TTipoTarefa::ttaRegistro, TComando::cmdRegistroRegistrarNumero},
      {TTipoTarefa::ttaDFe, TComando::cmdDFeDistribuicaoExecutar},
      {TTipoTarefa::ttaArquivo, TComando::cmdArquivoLimparLog},
      {TTipoTarefa::ttaBackup, TComando::cmdBackupExecutar},
  };
  for (const Case& c : cases) {
    const std::string nome = ComandoToStr(c.comando);
    // Taken before the verification, so the row's time can be checked against it.
    DateTime antes = Now();
    ASSERT_TRUE(Verifica(c.kind)) << nome;
    Dataset row = Agendamentos(c.comando);
    ASSERT_EQ(row.RecordCount(), 1u) << nome;
    EXPECT_EQ(row.FieldByName("TIPO_TAREFA").AsString(), TipoTarefaToStr(c.kind)) << nome;
    EXPECT_EQ(row.FieldByName("TIPO").AsString(), "tagDiario") << nome;
    EXPECT_EQ(row.FieldByName("ID_EQUIPAMENTO").AsInteger(), equipamento_) << nome;
    EXPECT_TRUE(row.FieldByName("EXECUCAO").IsNull()) << nome;
    DateTime quando = row.FieldByName("AGENDAMENTO").AsDateTime();
    // The row is due now: no earlier than a second before the call and no later than two minutes
    // after it.
    EXPECT_GE(quando, antes - std::chrono::seconds(1)) << nome << ": written for now";
    EXPECT_LE(quando, antes + std::chrono::minutes(2)) << nome << ": written for now";

    // The second verification finds today's row, logs its key and time, and adds nothing.
    marca_ = Log().size();
    ASSERT_TRUE(Verifica(c.kind)) << nome;
    EXPECT_EQ(Conta(c.comando), 1u) << nome;
    EXPECT_TRUE(NoLog("-Agendamento já existente;")) << nome;
    EXPECT_TRUE(NoLog("-Identificador do agendamento = " + row.FieldByName("ID_AGENDAMENTO").AsString() + ";"))
        << nome;
    EXPECT_TRUE(NoLog("-Diário: " + FormatDateTime("dd/MM/yyyy às hh:mm", quando) + " (existente);")) << nome;

    // Even a row that has already run counts as today's.
    install_.Dados().Execute("UPDATE TAREFA_AGENDAMENTO SET EXECUCAO = CURRENT_TIMESTAMP");
    ASSERT_TRUE(Verifica(c.kind)) << nome;
    EXPECT_EQ(Conta(c.comando), 1u) << nome << ": a row that ran still counts for today";

    install_.Dados().Execute("UPDATE TAREFA_AGENDAMENTO SET EXECUCAO = NULL");
    // The row is moved to yesterday and no longer marked as run, so it no longer counts for today
    // and a second row is written.
    AgendamentosDeOntem();
    ASSERT_TRUE(Verifica(c.kind)) << nome;
    EXPECT_EQ(Conta(c.comando), 2u) << nome << ": yesterday's row does not stand for today";
  }
}

// ---- Registro ------------------------------------------------------------------------------

TEST_F(VerificacaoTest, RegistroStaysQuietOnADayAlreadyMarked) {
  Start(12, 0);
  struct Case {
    std::string marcador;
    bool escreve;
  } cases[] = {
      {"VERIFICACAOTAREFAVERIFICACAOREGISTRO" + FormatDateTime("yyyyMMdd", Now() - std::chrono::hours(24)), true},
      {"VERIFICACAOTAREFAVERIFICACAOREGISTRO" + Hoje(), false},
  };
  for (const Case& c : cases) {
    // Clears the first case's row, so the second case's count starts at zero.
    install_.Dados().Execute("DELETE FROM TAREFA_AGENDAMENTO");
    // The first case's marker stays when the second is added.
    install_.Dados().Execute("INSERT INTO SISTEMA_REGISTRO (REGISTRO) VALUES (?)", {c.marcador});
    marca_ = Log().size();
    EXPECT_EQ(Verifica(TTipoTarefa::ttaRegistro), c.escreve) << c.marcador;
    EXPECT_EQ(Conta(TComando::cmdRegistroRegistrarNumero), c.escreve ? 1u : 0u) << c.marcador;
    EXPECT_EQ(NoLog("-Verificação de tarefa já executada para o dia;"), !c.escreve) << c.marcador;
  }
  // Both markers were inserted by the test, so the rule added none of its own.
  EXPECT_EQ(install_.Dados().Select("SELECT COUNT(*) FROM SISTEMA_REGISTRO").Field(0).AsInteger(), 2)
      << "the rule reads the marker but never writes it";
}

TEST_F(VerificacaoTest, ADatabaseErrorLeavesTheRegistroRuleButIsCaughtByTheOthers) {
  Start(12, 0);
  // From here on every statement on the day markers fails.
  install_.Dados().Execute("ALTER TABLE SISTEMA_REGISTRO ALTER COLUMN REGISTRO TO REGISTRO_ANTIGO");
  install_.Dados().Disconnect();
  // The Registro rule lets the database error escape from VerificaTarefa.
  EXPECT_ANY_THROW(Verifica(TTipoTarefa::ttaRegistro));
  // The log line for leaving the rule is still written when it throws.
  EXPECT_TRUE(NoLog("DataTarefa.VerificaTarefasRegistro;")) << "the exit line is still written";
  EXPECT_EQ(TodosAgendamentos(), 0u);

  marca_ = Log().size();
  // The Contabil rule also reads the day markers, but it catches the error, logs it and returns
  // false.
  EXPECT_FALSE(Verifica(TTipoTarefa::ttaContabil));
  EXPECT_TRUE(NoLog("-Erro = ")) << LogDesde();
}

// ---- WhatsApp ------------------------------------------------------------------------------

TEST_F(VerificacaoTest, WhatsappNeedsAConfiguredGatewayAndUnsentMessagesOfTheLastDay) {
  Start(12, 0);
  // The demo's device has no gateway: nothing is looked at further.
  install_.Dados().Execute(
      "INSERT INTO WHATSAPP_MENSAGEM (ID_WHATSAPPMSG, DATAHORA, ENVIADO) "
      "VALUES (1, DATEADD(-1 HOUR TO CURRENT_TIMESTAMP), 0)");
  // Without a gateway the rule stops before it looks at messages, so the pending message makes no
  // difference.
  EXPECT_FALSE(Verifica(TTipoTarefa::ttaApiWhatsapp));
  EXPECT_TRUE(NoLog("-Verifica: Whatsapp configurado;"));
  EXPECT_FALSE(NoLog("-Verifica: Registro de mensagens não enviadas;"));
  EXPECT_EQ(TodosAgendamentos(), 0u);

  install_.Dados().Execute("UPDATE WHATSAPP_CONFIG SET API = 3");
  // The text of each case is spliced into the VALUES list of the INSERT below.
  struct Case {
    const char* why;
    const char* mensagem;  // values of (DATAHORA, ENVIADO)
  } nada[] = {
      {"sent", "DATEADD(-1 HOUR TO CURRENT_TIMESTAMP), 1"},
      {"older than 24 hours", "DATEADD(-25 HOUR TO CURRENT_TIMESTAMP), 0"},
  };
  for (const Case& c : nada) {
    // Each case starts with only its own message in the table.
    install_.Dados().Execute("DELETE FROM WHATSAPP_MENSAGEM");
    install_.Dados().Execute(std::string("INSERT INTO WHATSAPP_MENSAGEM (ID_WHATSAPPMSG, DATAHORA, ENVIADO) "
                                         "VALUES (1, ") + c.mensagem + ")");
    marca_ = Log().size();
    EXPECT_FALSE(Verifica(TTipoTarefa::ttaApiWhatsapp)) << c.why;
    EXPECT_TRUE(NoLog("-Nenhum registro de mensagen(s) não enviada(s);")) << c.why;
  }
  EXPECT_EQ(TodosAgendamentos(), 0u);
}

TEST_F(VerificacaoTest, OnePendingWhatsappSendRowAtATime) {
  Start(12, 0);
  install_.Dados().Execute("UPDATE WHATSAPP_CONFIG SET API = 3");
  // 23 hours old, so still inside the 24-hour window.
  install_.Dados().Execute(
      "INSERT INTO WHATSAPP_MENSAGEM (ID_WHATSAPPMSG, DATAHORA, ENVIADO) "
      "VALUES (1, DATEADD(-23 HOUR TO CURRENT_TIMESTAMP), 0)");
  // Sets the time for command 34's rows to 13:00, which the one-off row takes.
  Parametro("TarefaAgendamentoHoraComando34", "1300");
  ASSERT_TRUE(Verifica(TTipoTarefa::ttaApiWhatsapp));
  Dataset row = Agendamentos(TComando::cmdApiWhatsappEnviarMensagem);
  ASSERT_EQ(row.RecordCount(), 1u);
  EXPECT_EQ(row.FieldByName("TIPO").AsString(), "tagUnico");
  EXPECT_EQ(row.FieldByName("TIPO_TAREFA").AsString(), "ttaApiWhatsapp");
  EXPECT_EQ(row.FieldByName("AGENDAMENTO").AsDateTime(), Today(13, 0)) << "the command's configured time";

  // Today's row has not run yet, so no second row is written.
  EXPECT_TRUE(Verifica(TTipoTarefa::ttaApiWhatsapp));
  EXPECT_EQ(Conta(TComando::cmdApiWhatsappEnviarMensagem), 1u) << "today's row is still pending";

  // Once the row has run and the message is still unsent, a new row is written.
  install_.Dados().Execute("UPDATE TAREFA_AGENDAMENTO SET EXECUCAO = CURRENT_TIMESTAMP");
  EXPECT_TRUE(Verifica(TTipoTarefa::ttaApiWhatsapp));
  EXPECT_EQ(Conta(TComando::cmdApiWhatsappEnviarMensagem), 2u)
      << "after it ran, the unsent message asks for another";
}

// Every refusal that leaves work undone says why in one line naming the setting or row, and
// comes back from the rule as work held back (what `ctl status` shows).
TEST_F(VerificacaoTest, RefusalsThatLeaveWorkUndoneNameTheirSetting) {
  struct Case {
    const char* why;
    TTipoTarefa kind;
    std::vector<std::string> setUp;
    std::string linha;
  } cases[] = {
      {"gateway off with a pending message", TTipoTarefa::ttaApiWhatsapp,
       {"UPDATE WHATSAPP_CONFIG SET API = 0",
        "INSERT INTO WHATSAPP_MENSAGEM (ID_WHATSAPPMSG, DATAHORA, ENVIADO) "
        "VALUES (1, DATEADD(-1 HOUR TO CURRENT_TIMESTAMP), 0)"},
       "-Whatsapp sem API configurada (WHATSAPP_CONFIG.API = 0): 1 mensagem(ns) pendente(s) não "
       "enviada(s);"},
      {"messages older than a day", TTipoTarefa::ttaApiWhatsapp,
       {"UPDATE WHATSAPP_CONFIG SET API = 3",
        "INSERT INTO WHATSAPP_MENSAGEM (ID_WHATSAPPMSG, DATAHORA, ENVIADO) "
        "VALUES (1, DATEADD(-25 HOUR TO CURRENT_TIMESTAMP), 0)",
        "INSERT INTO WHATSAPP_MENSAGEM (ID_WHATSAPPMSG, DATAHORA, ENVIADO) "
        "VALUES (2, DATEADD(-3 DAY TO CURRENT_TIMESTAMP), 0)"},
       "-2 mensagem(ns) não enviada(s) com mais de 24 h ignorada(s): só se envia uma mensagem nas "
       "24 h após WHATSAPP_MENSAGEM.DATAHORA;"},
      {"automatic closing off", TTipoTarefa::ttaContabil,
       {"UPDATE CONFIG_PARAMETRO SET VALOR = '0' WHERE PARAMETRO = 'MensalModo'"},
       "(parâmetro MensalModo = 0)"},
  };
  // Markers and messages are cleared for each case, so an earlier case's day marker or message
  // cannot change the next case's result.
  Start(12, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    install_.Dados().Execute("DELETE FROM WHATSAPP_MENSAGEM");
    install_.Dados().Execute("DELETE FROM SISTEMA_REGISTRO");
    for (const std::string& sql : c.setUp) install_.Dados().Execute(sql);
    marca_ = Log().size();
    // Called directly rather than through Verifica, because the returned Resultado is needed and
    // not just its truth value.
    const Resultado resultado = tarefa_->VerificaTarefa(c.kind);
    EXPECT_TRUE(resultado.Impediu());
    EXPECT_NE(LogDesde().find(c.linha), std::string::npos) << LogDesde();
    // The reason must hold the log line without its leading hyphen and its last character;
    // "(parâmetro MensalModo = 0)" is searched as "(parâmetro MensalModo = 0".
    const std::string semHifen = c.linha.substr(c.linha.front() == '-' ? 1 : 0);
    EXPECT_NE(resultado.Motivo().find(semHifen.substr(0, semHifen.size() - 1)), std::string::npos)
        << resultado.Motivo();
  }
}

// ---- Notificacao ---------------------------------------------------------------------------

TEST_F(VerificacaoTest, NotificacaoOnlyConfirmsTheCentralMachine) {
  Start(12, 0);
  marca_ = Log().size();
  // The rule writes no rows and only logs that it ran with "Sim".
  EXPECT_TRUE(Verifica(TTipoTarefa::ttaNotificacao));
  EXPECT_TRUE(NoLog("DataTarefa.VerificaTarefasNotificacao = Sim;"));
  EXPECT_EQ(TodosAgendamentos(), 0u);
}

// ---- Egg -----------------------------------------------------------------------------------

TEST_F(VerificacaoTest, EggRunsOnlyOnTheMakersWebServer) {
  Start(12, 0);
  Parametro("TarefaEggVerificar", "1");
  // Even with the switch on, a machine that is not the web server is refused.
  EXPECT_FALSE(Verifica(TTipoTarefa::ttaEgg));
  EXPECT_TRUE(NoLog("-Equipamento não programado para esta função;"));
  EXPECT_EQ(TodosAgendamentos(), 0u);
}

TEST_F(VerificacaoTest, EggWritesTomorrowsRowAtItsConfiguredTime) {
  // The web server serial is set to this machine's volume C, so the session marks this machine as
  // ServidorWeb.
  install_.WriteConfigIni("[INSTALACAO]\r\nSerialServidorWeb=" + SerialVolume("C") + "\r\n");
  Start(12, 0);
  ASSERT_TRUE(install_.Session().Equipamento().EquiptoPC().ServidorWeb);
  Parametro("TarefaEggVerificar", "1");
  struct Case {
    const char* hora;  // nullptr: the parameter is missing
    int horas, minutos;
  } cases[] = {{nullptr, 0, 0}, {"0730", 7, 30}, {"2x15", 0, 15}};
  for (const Case& c : cases) {
    // Clears the previous case's row, which would otherwise be found for the day and leave none
    // new.
    install_.Dados().Execute("DELETE FROM TAREFA_AGENDAMENTO");
    if (c.hora) Parametro("TarefaAgendamentoHoraComando45", c.hora);
    ASSERT_TRUE(Verifica(TTipoTarefa::ttaEgg));
    Dataset row = Agendamentos(TComando::cmdEggLoveYou);
    ASSERT_EQ(row.RecordCount(), 1u);
    // Midnight tomorrow plus the case's hours and minutes.
    DateTime amanha = Today(0, 0) + std::chrono::hours(24 + c.horas) + std::chrono::minutes(c.minutos);
    EXPECT_EQ(row.FieldByName("AGENDAMENTO").AsDateTime(), amanha) << (c.hora ? c.hora : "missing");
    EXPECT_EQ(row.FieldByName("TIPO").AsString(), "tagDiario");

    marca_ = Log().size();
    ASSERT_TRUE(Verifica(TTipoTarefa::ttaEgg));
    EXPECT_EQ(Conta(TComando::cmdEggLoveYou), 1u);
    EXPECT_TRUE(NoLog("-Diário: " + FormatDateTime("dd/MM/yyyy às hh:mm", amanha) + " (existente);"));
  }
  // The malformed value stays stored as written; the rule does not rewrite it.
  EXPECT_EQ(ParametroGravado("TarefaAgendamentoHoraComando45"), "2x15");
}

// ---- Contabil ------------------------------------------------------------------------------

TEST_F(VerificacaoTest, ContabilWithoutAutomaticClosingOnlyMarksTheDay) {
  Start(12, 0);
  // MensalModo has not been set, and the rule records it as "0".
  const Resultado resultado = tarefa_->VerificaTarefa(TTipoTarefa::ttaContabil);
  EXPECT_TRUE(resultado.Impediu()) << "the month is left unclosed: the service shows it";
  EXPECT_EQ(ParametroGravado("MensalModo"), "0");
  EXPECT_TRUE(NoLog("-Fechamento mensal automático desativado (parâmetro MensalModo = 0): " +
                    FormatDateTime("MM/yyyy", DiaAtual(Now(), -ToLocal(Now()).day)) +
                    " não será fechado;"))
      << LogDesde();
  EXPECT_EQ(TodosAgendamentos(), 0u);
  // The only trace of the verification is today's Contabil day marker.
  Dataset marcadores = install_.Dados().Select("SELECT REGISTRO FROM SISTEMA_REGISTRO");
  ASSERT_EQ(marcadores.RecordCount(), 1u);
  EXPECT_EQ(marcadores.Field(0).AsString(), "VERIFICACAOTAREFACONTABIL" + Hoje());

  marca_ = Log().size();
  // That marker keeps the rule quiet for the rest of the day.
  EXPECT_FALSE(Verifica(TTipoTarefa::ttaContabil));
  EXPECT_TRUE(NoLog("-Verificação de tarefa já executada para o dia;"));
}

TEST_F(VerificacaoTest, ContabilOffersThePreviousMonthsClosingUntilItHasRun) {
  struct Case {
    int ano, mes, dia;
    std::int32_t mesFechamento;
    const char* marcadorDoDia;
    // MES packs the month before today as month × 10000 + year, so February 2026 is 22026 and
    // December 2025 is 122025. The closing marker carries that month as yyyyMM.
    const char* marcadorDoFechamento;
  } cases[] = {
      {2026, 3, 10, 22026, "VERIFICACAOTAREFACONTABIL20260310", "EXECFECHAMENTOMENSAL202602"},
      {2026, 3, 31, 22026, "VERIFICACAOTAREFACONTABIL20260331", "EXECFECHAMENTOMENSAL202602"},
      {2026, 1, 5, 122025, "VERIFICACAOTAREFACONTABIL20260105", "EXECFECHAMENTOMENSAL202512"},
      {2026, 2, 1, 12026, "VERIFICACAOTAREFACONTABIL20260201", "EXECFECHAMENTOMENSAL202601"},
  };
  Start(12, 0);
  Parametro("MensalModo", "1");
  for (const Case& c : cases) {
    install_.Dados().Execute("DELETE FROM TAREFA_AGENDAMENTO");
    install_.Dados().Execute("DELETE FROM SISTEMA_REGISTRO");
    // The clock reads the case's date at noon for this iteration, so January 5 offers December of
    // the year before.
    testing::RelogioDeTeste relogio(FromLocal(c.ano, c.mes, c.dia, 12, 0));
    ASSERT_TRUE(Verifica(TTipoTarefa::ttaContabil)) << c.marcadorDoDia;
    Dataset row = Agendamentos(TComando::cmdFechamentoMensalExecutar);
    ASSERT_EQ(row.RecordCount(), 1u) << c.marcadorDoDia;
    EXPECT_EQ(row.FieldByName("TIPO").AsString(), "tagMensal");
    EXPECT_EQ(row.FieldByName("TIPO_TAREFA").AsString(), "ttaContabil");
    EXPECT_EQ(ParametrosDe(static_cast<std::int32_t>(row.FieldByName("ID_AGENDAMENTO").AsInteger())),
              (std::vector<std::pair<std::string, std::string>>{{"MES", "#" + std::to_string(c.mesFechamento)}}));
    // The day marker is written along with the row.
    EXPECT_TRUE(install_.Session().Aux().Registro(c.marcadorDoDia, false));
    EXPECT_FALSE(Verifica(TTipoTarefa::ttaContabil)) << "quiet until the next day";

    // Once the closing has run and marked its month, nothing more is offered.
    install_.Dados().Execute("DELETE FROM TAREFA_AGENDAMENTO");
    install_.Dados().Execute("DELETE FROM SISTEMA_REGISTRO");
    // With the previous month already closed, the verification still succeeds and marks the day,
    // but writes no row.
    install_.Dados().Execute("INSERT INTO SISTEMA_REGISTRO (REGISTRO) VALUES (?)", {c.marcadorDoFechamento});
    ASSERT_TRUE(Verifica(TTipoTarefa::ttaContabil)) << c.marcadorDoFechamento;
    EXPECT_EQ(TodosAgendamentos(), 0u) << c.marcadorDoFechamento;
    EXPECT_TRUE(install_.Session().Aux().Registro(c.marcadorDoDia, false));
  }
}

// The closing turned on after today's verification waits for tomorrow; `tick --now` offers
// it at once, and says that it ignored the day's marker.
TEST_F(VerificacaoTest, AnImmediateRunIgnoresTheDaysMarkerOfTheClosing) {
  Start(12, 0);
  // With MensalModo at 0 the rule writes today's marker. Its result is discarded.
  static_cast<void>(tarefa_->VerificaTarefa(TTipoTarefa::ttaContabil));  // MensalModo 0: marks the day
  Parametro("MensalModo", "1");
  // Turning closing on does not help today, because the marker blocks the rule first.
  EXPECT_FALSE(Verifica(TTipoTarefa::ttaContabil));
  EXPECT_EQ(Conta(TComando::cmdFechamentoMensalExecutar), 0u) << "blocked until tomorrow";

  // An immediate run (--now) skips the day marker and logs that it did.
  tarefa_->DefineImediata(true);
  marca_ = Log().size();
  EXPECT_TRUE(Verifica(TTipoTarefa::ttaContabil));
  EXPECT_EQ(Conta(TComando::cmdFechamentoMensalExecutar), 1u);
  EXPECT_TRUE(NoLog("-Marca do dia VERIFICACAOTAREFACONTABIL" + Hoje() +
                    " ignorada (execução imediata, --now);"))
      << LogDesde();
}

TEST_F(VerificacaoTest, ContabilDoesNotOfferTheSameClosingTwiceADay) {
  Start(12, 0);
  Parametro("MensalModo", "1");
  ASSERT_TRUE(Verifica(TTipoTarefa::ttaContabil));
  ASSERT_EQ(Conta(TComando::cmdFechamentoMensalExecutar), 1u);
  // Today's row for another month does not stand for this one.
  install_.Dados().Execute("UPDATE TAREFA_AGENDAMENTO_PARAMETRO SET VINTEGER = VINTEGER + 1");
  // The marker is removed so the rule runs again the same day.
  install_.Dados().Execute("DELETE FROM SISTEMA_REGISTRO");
  ASSERT_TRUE(Verifica(TTipoTarefa::ttaContabil));
  ASSERT_EQ(Conta(TComando::cmdFechamentoMensalExecutar), 2u);
  // The day marker lost: today's row of the month keeps it from being written again.
  install_.Dados().Execute("DELETE FROM SISTEMA_REGISTRO");
  marca_ = Log().size();
  ASSERT_TRUE(Verifica(TTipoTarefa::ttaContabil));
  EXPECT_EQ(Conta(TComando::cmdFechamentoMensalExecutar), 2u);
  EXPECT_TRUE(NoLog("-Agendamento já existente;"));
}

}  // namespace
}  // namespace velkor
