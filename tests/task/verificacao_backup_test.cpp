// The backup rule: monthly and weekly configurations of CONFIG_BACKUP and the automatic daily
// backup turned into cmdBackupExecutar rows with every backup parameter.

#include <gtest/gtest.h>

#include "common/folders.h"
#include "session/empresa.h"
#include "task/verificacao.h"
#include "task/verificacao_fixture.h"

namespace velkor {
namespace {

using testing::VerificacaoTest;
using Parametros = std::vector<std::pair<std::string, std::string>>;

// Takes midnight on the first day of next month and steps back half a day, which lands at noon on
// this month's last day, then returns that day; for any date in April this gives 30 April 12:00,
// so 30.
int DiasDoMes(const LocalDateTime& d) {
  LocalDateTime ultimo = ToLocal(FromLocal(d.year, d.month + 1, 1) - std::chrono::hours(12));
  return ultimo.day;
}

// Writes CONFIG_BACKUP rows straight into the demo database and reads back the cmdBackupExecutar
// rows that the backup rule produced from them.
class BackupTest : public VerificacaoTest {
 protected:
  // TIPO 2 is taken as monthly, with DIA as a day of the month, and TIPO 1 as weekly, with DIA as
  // a weekday where Sunday is 1. HORA is hhmm text. Every row starts with DADOS on and the other
  // options off. Extras is spliced into the SQL as raw text, so quotes inside it must be doubled
  // by the caller.
  void Config(int id, int tipo, int dia, const std::string& hora, const std::string& extras = "") {
    install_.Dados().Execute(
        "INSERT INTO CONFIG_BACKUP (ID_CONFIGBACKUP, TIPO, DIA, HORA, DADOS, XML, EXTERNO, "
        "EXTERNO_CAMINHO, EMAIL, EMAIL_ENDERECO) VALUES (?, ?, ?, ?, 1, 0, 0, NULL, 0, NULL)",
        {id, tipo, dia, hora});
    // With no extras there is nothing to set, and the UPDATE would read "SET  WHERE".
    if (!extras.empty())
      install_.Dados().Execute("UPDATE CONFIG_BACKUP SET " + extras + " WHERE ID_CONFIGBACKUP = ?", {id});
  }

  // One schedule row: its key, the time it is due and the equipment it belongs to.
  struct Linha {
    std::int32_t id = 0;
    DateTime agendamento{};
    std::int64_t equipamento = 0;
  };

  // The backup rows of a schedule kind by the configuration they came from.
  std::map<int, Linha> Linhas(const std::string& tipo) {
    // Keyed by configuration id, so a second row from the same configuration would replace the
    // first, and size() counts configurations rather than rows. The daily backup carries
    // ID_CONFIGBACKUP 0 and lands under key 0.
    std::map<int, Linha> out;
    // The configuration id is read from the integer slot of the row's ID_CONFIGBACKUP parameter. A
    // row without that parameter is not returned.
    Dataset rows = install_.Dados().Select(
        "SELECT agd.ID_AGENDAMENTO, agd.AGENDAMENTO, agd.ID_EQUIPAMENTO, prm.VINTEGER "
        "FROM TAREFA_AGENDAMENTO agd JOIN TAREFA_AGENDAMENTO_PARAMETRO prm "
        "ON prm.ID_AGENDAMENTO = agd.ID_AGENDAMENTO AND prm.NOME = 'ID_CONFIGBACKUP' "
        "WHERE agd.COMANDO = 'cmdBackupExecutar' AND agd.TIPO = ?",
        {tipo});
    for (rows.First(); !rows.Eof(); rows.Next())
      out[static_cast<int>(rows.Field(3).AsInteger())] =
          Linha{static_cast<std::int32_t>(rows.Field(0).AsInteger()), rows.Field(1).AsDateTime(),
                rows.Field(2).AsInteger()};
    return out;
  }
};

TEST_F(BackupTest, MonthlyConfigurationsDueLaterThisMonthGetOneRowEach) {
  // The clock reads 10:05, so a configuration for 10:00 today has already passed and one for 10:10
  // is still ahead.
  Start(10, 5);
  // Only the configurations written below exist, so the counts depend on nothing else in the demo
  // data.
  install_.Dados().Execute("DELETE FROM CONFIG_BACKUP");
  // Turns the cloud option off. Both the monthly and the daily rows then carry NUVEM #0, while the
  // other tests, which leave the option alone, see #1.
  Parametro("CheckTarefaBackupNuvem", "0");
  LocalDateTime hoje = ToLocal(Now());
  const int ultimo = DiasDoMes(hoje);
  // Today at 10:00 is before 10:05, so no row is expected.
  Config(11, 2, hoje.day, "1000");  // its time of today has passed
  // The doubled quote is SQL escaping. The row parameter must come back with a single quote.
  Config(12, 2, hoje.day, "1010",
         "XML = 1, EXTERNO = 1, EXTERNO_CAMINHO = '/mnt/cópia d''água', EMAIL = 1, "
         "EMAIL_ENDERECO = 'contador@loja.example.com'");
  // Either 12 or 13 may be the one written, so the checks below accept both.
  Config(13, 2, hoje.day, "1010");  // same day and time as 12: one row
  // Not added on the 1st, since that day has no earlier day in the month.
  if (hoje.day > 1) Config(14, 2, hoje.day - 1, "2300");  // its day has passed
  // Not added when today is the last day, because then 15 would fall on today and change the
  // count.
  if (ultimo > hoje.day) Config(15, 2, ultimo, "2200");

  ASSERT_TRUE(Verifica(TTipoTarefa::ttaBackup));
  auto mensais = Linhas("tagMensal");
  // On the 20th of a 30-day month, 12 or 13 is due at 10:10 and 15 on the 30th, so 2 are expected.
  // On the last day only 12 or 13 remains, so 1 is expected.
  ASSERT_EQ(mensais.size(), ultimo > hoje.day ? 2u : 1u);
  ASSERT_TRUE(mensais.count(12) || mensais.count(13));
  const Linha& deHoje = mensais.count(12) ? mensais.at(12) : mensais.at(13);
  EXPECT_EQ(deHoje.agendamento, Today(10, 10));
  EXPECT_EQ(deHoje.equipamento, equipamento_);
  // Only configuration 12 has every option set, so the parameter list is only checked when its row
  // was the one kept. The list is in the order the parameters were written.
  if (mensais.count(12)) {
    EXPECT_EQ(ParametrosDe(deHoje.id),
              (Parametros{{"CAMINHO", ""},
                          {"ARQUIVO", ""},
                          {"DADOS", "#1"},
                          {"XML", "#1"},
                          {"EXTERNO", "#1"},
                          {"EXTERNO_CAMINHO", "/mnt/cópia d'água"},
                          {"EMAIL", "#1"},
                          {"EMAIL_ENDERECO", "contador@loja.example.com"},
                          {"ID_CONFIGBACKUP", "#12"},
                          {"NUVEM", "#0"}}));
  }
  // Checked only when configuration 15 was written.
  if (ultimo > hoje.day) {
    ASSERT_TRUE(mensais.count(15));
    EXPECT_EQ(mensais.at(15).agendamento,
              FromLocal(hoje.year, hoje.month, ultimo, 22, 0));
  }
  // A single backup verification writes the monthly rows and the automatic daily row together.
  EXPECT_EQ(Linhas("tagDiario").size(), 1u) << "the daily backup follows";
  EXPECT_EQ(MapaDeParametros(Linhas("tagDiario").begin()->second.id)["NUVEM"], "#0");

  // Later verifications of the month find the rows.
  std::size_t total = TodosAgendamentos();
  // NoLog only looks at log lines written after this mark.
  marca_ = Log().size();
  ASSERT_TRUE(Verifica(TTipoTarefa::ttaBackup));
  // The second verification finds the rows already present and adds none.
  EXPECT_EQ(TodosAgendamentos(), total);
  // The log names the row found for today at 10:10 and marks it as existing.
  EXPECT_TRUE(NoLog("-Mensal: " + FormatDateTime("dd/MM/yyyy", Now()) + " às 10:10 (existente);"));
  EXPECT_TRUE(NoLog("-Hora = 10:10;"));
}

TEST_F(BackupTest, MonthlyRowsOfThePreviousMonthDoNotCount) {
  Start(10, 5);
  install_.Dados().Execute("DELETE FROM CONFIG_BACKUP");
  LocalDateTime hoje = ToLocal(Now());
  // 23:00 today lies ahead of 10:05, so exactly one monthly row is written.
  Config(21, 2, hoje.day, "2300");
  ASSERT_TRUE(Verifica(TTipoTarefa::ttaBackup));
  ASSERT_EQ(Linhas("tagMensal").size(), 1u);
  // Moves the monthly row one month back with the database's DATEADD.
  install_.Dados().Execute(
      "UPDATE TAREFA_AGENDAMENTO SET AGENDAMENTO = DATEADD(-1 MONTH TO AGENDAMENTO) WHERE TIPO = 'tagMensal'");
  // The moved row belongs to last month, so this month's row is written again, giving two.
  ASSERT_TRUE(Verifica(TTipoTarefa::ttaBackup));
  EXPECT_EQ(install_.Dados()
                .Select("SELECT COUNT(*) FROM TAREFA_AGENDAMENTO WHERE TIPO = 'tagMensal'")
                .Field(0)
                .AsInteger(),
            2);
}

TEST_F(BackupTest, WeeklyConfigurationsDueLaterThisWeekGetOneOneOffRowEach) {
  // 09:00, so a weekly configuration for 08:00 today has passed and one for 22:00 has not.
  Start(9, 0);
  install_.Dados().Execute("DELETE FROM CONFIG_BACKUP");
  LocalDateTime hoje = ToLocal(Now());
  // ToLocal's weekday runs from 0 on Sunday, as the indexing of kDias in the daily test also
  // assumes.
  const int diaDaSemana = hoje.weekday + 1;  // Sunday = 1
  // Due today at 22:00, with e-mail on, to check that the address is carried into the parameters.
  Config(31, 1, diaDaSemana, "2200", "EMAIL = 1, EMAIL_ENDERECO = 'ti@loja.example.com'");
  Config(32, 1, diaDaSemana, "0800");                           // its time of today has passed
  // On a Sunday there is no earlier day in the week, so this is skipped.
  if (diaDaSemana > 1) Config(33, 1, diaDaSemana - 1, "2300");  // its day has passed
  // On a Saturday this would fall on today, so it is skipped.
  if (diaDaSemana < 7) Config(34, 1, 7, "2300");                // Saturday of this week

  ASSERT_TRUE(Verifica(TTipoTarefa::ttaBackup));
  auto semanais = Linhas("tagUnico");
  // Configuration 31 always gets a row; 34 adds a second one unless today is Saturday.
  ASSERT_EQ(semanais.size(), diaDaSemana < 7 ? 2u : 1u);
  ASSERT_TRUE(semanais.count(31));
  EXPECT_EQ(semanais.at(31).agendamento, Today(22, 0));
  // NUVEM is #1 here because CheckTarefaBackupNuvem is left as the fixture has it. DADOS comes
  // from the configuration's default of 1.
  EXPECT_EQ(ParametrosDe(semanais.at(31).id),
            (Parametros{{"CAMINHO", ""},
                        {"ARQUIVO", ""},
                        {"DADOS", "#1"},
                        {"XML", "#0"},
                        {"EXTERNO", "#0"},
                        {"EXTERNO_CAMINHO", ""},
                        {"EMAIL", "#1"},
                        {"EMAIL_ENDERECO", "ti@loja.example.com"},
                        {"ID_CONFIGBACKUP", "#31"},
                        {"NUVEM", "#1"}}));
  // On a Wednesday (4) the Saturday row is due 3 × 24 hours after 23:00 today.
  if (diaDaSemana < 7) {
    EXPECT_EQ(semanais.at(34).agendamento,
              Today(23, 0) + std::chrono::hours(24 * (7 - diaDaSemana)));
  }
  // Weekly configurations give one-off rows (tagUnico) for a date; none is written as a weekly
  // recurrence.
  EXPECT_TRUE(Linhas("tagSemanal").empty());

  std::size_t total = TodosAgendamentos();
  marca_ = Log().size();
  ASSERT_TRUE(Verifica(TTipoTarefa::ttaBackup));
  EXPECT_EQ(TodosAgendamentos(), total);
  // The existing weekly row for today at 22:00 is reported instead of a new one being written.
  EXPECT_TRUE(NoLog("-Semanal: " + FormatDateTime("dd/MM/yyyy", Now()) + " às 22:00, "));
}

// HorarioBackupSemanal gives weekday dia of the Sunday-to-Saturday week that contains agora, at
// the given time. That time may already have passed: on Saturday 14 at 23:00, dia 7 still gives
// 22:00 that same day.
TEST(HorarioBackupSemanal, TheWeekRunsFromSundayToSaturday) {
  const auto h22 = std::chrono::hours(22);
  struct Case {
    DateTime agora;
    int dia;
    DateTime esperado;
  } cases[] = {
      // Monday 9 March 2026: Wednesday of that week.
      {FromLocal(2026, 3, 9, 9, 0), 4, FromLocal(2026, 3, 11, 22, 0)},
      {FromLocal(2026, 3, 9, 9, 0), 2, FromLocal(2026, 3, 9, 22, 0)},
      // Sunday 8 March 2026 opens its week: its rows lie ahead, not in the days before.
      {FromLocal(2026, 3, 8, 9, 0), 1, FromLocal(2026, 3, 8, 22, 0)},
      {FromLocal(2026, 3, 8, 9, 0), 4, FromLocal(2026, 3, 11, 22, 0)},
      {FromLocal(2026, 3, 8, 9, 0), 7, FromLocal(2026, 3, 14, 22, 0)},
      {FromLocal(2026, 3, 14, 23, 0), 7, FromLocal(2026, 3, 14, 22, 0)},
      // Wednesday 30 December 2026: the week goes on into the next year.
      {FromLocal(2026, 12, 30, 9, 0), 7, FromLocal(2027, 1, 2, 22, 0)},
  };
  // Each case must give the same moment. The message names the date and the weekday asked for, so
  // a failing case can be found.
  for (const Case& c : cases)
    EXPECT_EQ(HorarioBackupSemanal(c.agora, c.dia, h22), c.esperado)
        << FormatDateTime("dd/MM/yyyy", c.agora) << " DIA " << c.dia;
}

TEST_F(BackupTest, TheDailyBackupRotatesThroughTheWeekdaysInTheDocumentsFolder) {
  Start(10, 5);
  install_.Dados().Execute("DELETE FROM CONFIG_BACKUP");
  // Indexed by ToLocal's weekday from 0 on Sunday. The daily archive is named after the day, so
  // each week's seven archives are overwritten in turn.
  static const char* const kDias[] = {"Domingo", "Segunda", "Terça", "Quarta",
                                      "Quinta",  "Sexta",   "Sábado"};
  const std::string dia = kDias[ToLocal(Now()).weekday];
  // The installation's folder (the executable folder's parent) names the rotation: two
  // installations under one HOME never share an archive.
  std::string instalacao = install_.Root();
  // Drops the root's first and last characters and then turns each remaining '/' into '-', so the
  // whole path becomes one folder name; a root of /home/u/inst/ gives home-u-inst.
  instalacao = instalacao.substr(1, instalacao.size() - 2);
  for (char& c : instalacao)
    if (c == '/') c = '-';
  const std::string semana = "Backup/" + instalacao + "/Semana/";
  // With MatrizBancoUnico on, the company folder is left out of the path. With it off, the company
  // name becomes one folder, with '/' turned into '-' and a bare ".." replaced by "_".
  struct Case {
    const char* matriz;
    std::string empresa, caminho;
  } cases[] = {
      {"1", "Loja Central", PastaUsuarioDocumentos() + semana},
      {"0", "Loja Central", PastaUsuarioDocumentos() + "Loja Central/" + semana},
      // The company's name is one folder below the documents, whatever it holds.
      {"0", "../../etc", PastaUsuarioDocumentos() + "..-..-etc/" + semana},
      {"0", "..", PastaUsuarioDocumentos() + "_/" + semana},
  };
  for (const Case& c : cases) {
    // The company record is renamed in the database, and the session reloads it next so the rule
    // reads the new name.
    install_.Dados().Execute("UPDATE PESSOAS SET XNOME = ? WHERE ID_PESSOA = 1", {c.empresa});
    install_.Session().Empresa().AtualizaDados();
    // Clears the previous case's daily row, since otherwise today's row would be found and none
    // written.
    install_.Dados().Execute("DELETE FROM TAREFA_AGENDAMENTO");
    Parametro("MatrizBancoUnico", c.matriz);
    ASSERT_TRUE(Verifica(TTipoTarefa::ttaBackup));
    auto diarios = Linhas("tagDiario");
    ASSERT_EQ(diarios.size(), 1u);
    // The daily backup comes from no configuration, so ID_CONFIGBACKUP is #0 and only DADOS is on.
    EXPECT_EQ(ParametrosDe(diarios.begin()->second.id),
              (Parametros{{"CAMINHO", c.caminho},
                          {"ARQUIVO", dia},
                          {"DADOS", "#1"},
                          {"XML", "#0"},
                          {"EXTERNO", "#0"},
                          {"EXTERNO_CAMINHO", ""},
                          {"EMAIL", "#0"},
                          {"EMAIL_ENDERECO", ""},
                          {"ID_CONFIGBACKUP", "#0"},
                          {"NUVEM", "#1"}}))
        << "MatrizBancoUnico " << c.matriz << ", " << c.empresa;
  }
}

// A configuration that cannot be given a time is left out alone; the others and the daily
// backup are still written.
TEST_F(BackupTest, ConfigurationsThatCannotBeScheduledAreLeftOut) {
  Start(10, 5);
  install_.Dados().Execute("DELETE FROM CONFIG_BACKUP");
  LocalDateTime hoje = ToLocal(Now());
  // One past the month's last day, so no day of this month matches.
  const int semDia = DiasDoMes(hoje) + 1;  // 31 in a month of 30 days
  Config(41, 2, semDia, "2300");
  // Neither the hour 25 nor the minute 60 exists.
  Config(42, 2, hoje.day, "2560");  // 25:60
  // Weekdays run from 1 to 7.
  Config(43, 1, 8, "2300");         // no weekday 8
  // The one valid configuration, due at 23:00 today.
  Config(44, 2, hoje.day, "2300");
  marca_ = Log().size();
  ASSERT_TRUE(Verifica(TTipoTarefa::ttaBackup));
  auto mensais = Linhas("tagMensal");
  ASSERT_EQ(mensais.size(), 1u);
  // The only monthly row kept comes from configuration 44.
  EXPECT_EQ(mensais.begin()->first, 44);
  EXPECT_TRUE(Linhas("tagUnico").empty());
  EXPECT_EQ(Linhas("tagDiario").size(), 1u);
  // Each rejected configuration gets its own log line, naming its id and the value that was
  // refused.
  EXPECT_TRUE(NoLog("-Configuração de backup ignorada = 41, dia inválido (" + std::to_string(semDia) + ");"));
  EXPECT_TRUE(NoLog("-Configuração de backup ignorada = 42, hora inválida (2560);"));
  EXPECT_TRUE(NoLog("-Configuração de backup ignorada = 43, dia inválido (8);"));

  // Verified again: nothing is piled up for the configurations left out.
  std::size_t total = TodosAgendamentos();
  // A second verification writes nothing, since the rejected configurations are refused again and
  // the valid ones are found existing.
  ASSERT_TRUE(Verifica(TTipoTarefa::ttaBackup));
  EXPECT_EQ(TodosAgendamentos(), total);
}

}  // namespace
}  // namespace velkor

namespace velkor {
namespace {

// A backup row without its parameters would back up with the defaults: the row and its
// parameters are written together or not at all.
TEST_F(BackupTest, ARowWhoseParametersAreRefusedIsNotLeftBehind) {
  Start(10, 5);
  install_.Dados().Execute("DELETE FROM CONFIG_BACKUP");
  // From here on, inserts of row parameters are refused, while the rows themselves can still be
  // written.
  install_.RecusaInclusoes("TAREFA_AGENDAMENTO_PARAMETRO");
  // The result is not checked: only what is left in the table matters.
  Verifica(TTipoTarefa::ttaBackup);
  // No backup row may remain without its parameters.
  EXPECT_EQ(install_.Dados()
                .Select("SELECT COUNT(*) FROM TAREFA_AGENDAMENTO WHERE COMANDO = 'cmdBackupExecutar'")
                .Field(0)
                .AsInteger(),
            0);
}

}  // namespace
}  // namespace velkor
