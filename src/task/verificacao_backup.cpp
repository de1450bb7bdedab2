/*
 * Verification rule of the backup kind, defined with EquipamentoDaRegra::Central. It writes the
 * monthly and weekly backup rows configured in CONFIG_BACKUP that still fall later in the current
 * month or week, then the automatic daily backup row. VerificacaoBackup holds the state the steps
 * share: the loaded configurations, the cloud flag from CheckTarefaBackupNuvem and the moment the
 * run began. Mensal, Semanal and Diario run in that order, and the first failed lookup or
 * registration stops those after it. Invalid configurations are only logged and skipped.
 */
#include <array>
#include <cctype>

#include "backup/pastas_backup.h"
#include "common/extenso.h"
#include "common/files.h"
#include "common/folders.h"
#include "common/trace.h"
#include "data/database_utils.h"
#include "session/empresa.h"
#include "session/session.h"
#include "queue/agendamento.h"
#include "task/data_tarefa.h"
#include "task/verificacao.h"
#include "task/verificacao_comum.h"

namespace velkor {
namespace {

// Indexed by the local weekday, with 0 for Sunday, as HorarioBackupSemanal also counts it. It
// names the day in the weekly log line.
constexpr std::array<const char*, 7> kDiasDaSemana = {
    "domingo", "segunda-feira", "terça-feira", "quarta-feira", "quinta-feira", "sexta-feira", "sábado"};

// One row of CONFIG_BACKUP with its time of day split as stored ("0930": "09" and "30").
struct ConfigBackup {
  std::int32_t id = 0, dia = 0;
  std::string hora, hh, mm;
  std::int32_t dados = 0, xml = 0, externo = 0, email = 0;
  std::string externoCaminho, emailEndereco;

  // std::stoi throws on non-digits. Call these only after DoisDigitos has accepted hh and mm.
  int Horas() const { return std::stoi(hh); }
  int Minutos() const { return std::stoi(mm); }
};

ConfigBackup LeConfig(const Dataset& cds) {
  auto inteiro = [&](const char* coluna) {
    return static_cast<std::int32_t>(cds.FieldByName(coluna).AsInteger());
  };
  ConfigBackup c;
  c.id = inteiro("ID_CONFIGBACKUP");
  c.dia = inteiro("DIA");
  c.hora = cds.FieldByName("HORA").AsString();
  // On a shorter HORA, substr gives what there is: "9" stays "9", and DoisDigitos rejects it
  // later.
  c.hh = c.hora.substr(0, 2);
  // HORA "930" gives hh "93" and mm "0", and both fail the digit checks later. Two characters or
  // fewer leave mm empty.
  c.mm = c.hora.size() > 2 ? c.hora.substr(2, 2) : std::string();
  c.dados = inteiro("DADOS");
  c.xml = inteiro("XML");
  c.externo = inteiro("EXTERNO");
  c.email = inteiro("EMAIL");
  c.externoCaminho = cds.FieldByName("EXTERNO_CAMINHO").AsString();
  c.emailEndereco = cds.FieldByName("EMAIL_ENDERECO").AsString();
  return c;
}

bool DoisDigitos(const std::string& s) {
  return s.size() == 2 && std::isdigit(static_cast<unsigned char>(s[0])) &&
         std::isdigit(static_cast<unsigned char>(s[1]));
}

// Gregorian leap rule: February has 29 days in 2024 and 2000, and 28 in 1900. mes must be 1 to 12,
// or the table is read out of range.
int DiasDoMes(int ano, int mes) {
  static constexpr int dias[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool bissexto = (ano % 4 == 0 && ano % 100 != 0) || ano % 400 == 0;
  return mes == 2 && bissexto ? 29 : dias[mes - 1];
}

// Why the configuration cannot be scheduled, or empty. A configuration whose day or time
// cannot be a row's time (day 31 in April, "9:30", a weekday 8) is left out on its own: it
// would never be found again and would hold back every other backup of the verification,
// the daily one included.
std::string ConfigInvalida(const ConfigBackup& c, int diaMaximo) {
  // The digit checks come first so that Horas and Minutos, through short-circuiting, never hand
  // std::stoi a non-digit string. "0930" passes, "2460" fails on the hour.
  if (!DoisDigitos(c.hh) || !DoisDigitos(c.mm) || c.Horas() > 23 || c.Minutos() > 59)
    return "hora inválida (" + c.hora + ")";
  // diaMaximo is the month's length for monthly configurations and 7 for weekly ones.
  if (c.dia < 1 || c.dia > diaMaximo) return "dia inválido (" + std::to_string(c.dia) + ")";
  return {};
}

ParametrosDoAgendamento ParametrosDoBackup(const std::string& caminho, const std::string& arquivo,
                                           const ConfigBackup& c, std::int32_t nuvem) {
  // These names are the ones ExecutaAgendamentoBackup reads for cmdBackupExecutar. The configured
  // backups pass an empty CAMINHO and ARQUIVO, and only the daily one fills them.
  return {{"CAMINHO", caminho},         {"ARQUIVO", arquivo},
          {"DADOS", c.dados},           {"XML", c.xml},
          {"EXTERNO", c.externo},       {"EXTERNO_CAMINHO", c.externoCaminho},
          {"EMAIL", c.email},           {"EMAIL_ENDERECO", c.emailEndereco},
          {"ID_CONFIGBACKUP", c.id},    {"NUVEM", nuvem}};
}

// The automatic daily backup: the database only, into the week's rotation of seven archives.
ConfigBackup ConfigDiaria() {
  ConfigBackup c;
  // Every other field stays zero or empty: ID_CONFIGBACKUP 0, and no XML, external copy or e-mail.
  c.dados = 1;
  return c;
}

class VerificacaoBackup {
 public:
  explicit VerificacaoBackup(Verificacao& v) : v_(v) {}

  bool Executa() {
    v_.Log().Step("Prepara", "Modulo de backup");
    // nuvem_ and agora_ are set before the three steps because those steps read them.
    nuvem_ = static_cast<std::int32_t>(InteiroDoParametro(v_.Parametro("CheckTarefaBackupNuvem", 1)));
    agora_ = Now();
    return Mensal() && Semanal() && Diario();
  }

 private:
  // The database's time of day as hour * 100 + minute (10:05 is 1005).
  std::string HoraDoBanco() {
    // The database's clock, not this machine's, decides which configurations are still ahead. At
    // 10:05 this returns "1005", so a HORA of "0930" (930) is left out and "1100" is kept.
    Dataset row = v_.DataTarefa().ConDADOS().Select(
        "SELECT EXTRACT(HOUR FROM CURRENT_TIME) * 100 + EXTRACT(MINUTE FROM CURRENT_TIME) "
        "FROM RDB$DATABASE; ");
    row.First();
    return std::to_string(row.Field(0).AsInteger());
  }

  // The configurations of a kind (1 weekly, 2 monthly) due later in the period.
  bool CarregaConfigs(const std::string& condicaoDoDia) {
    // Returns false both when the select fails and when nothing is due. Each caller treats both
    // cases as nothing to register.
    return SelectSQL(cdsConfigBackup_, v_.DataTarefa().ConDADOS(),
                     "SELECT * FROM CONFIG_BACKUP WHERE " + condicaoDoDia +
                         " AND (CAST(COALESCE(HORA,0) AS INTEGER) >= " + HoraDoBanco() + "); ",
                     true) &&
           !cdsConfigBackup_.IsEmpty();
  }

  std::string CondicaoDoHorario(const ConfigBackup& c) const {
    // hh and mm go into the SQL as they are. This is called only from inside ParaCadaConfig, after
    // ConfigInvalida has held them to two digits.
    return "AND   (EXTRACT(HOUR FROM agd.AGENDAMENTO) = " + c.hh + ") " +
           "AND   (EXTRACT(MINUTE FROM agd.AGENDAMENTO) = " + c.mm + ") ";
  }

  // Runs fn for each valid configuration loaded; false as soon as fn fails.
  template <typename Fn>
  bool ParaCadaConfig(int diaMaximo, Fn fn) {
    // This iterates the shared cdsConfigBackup_, which the next step reloads, so each step's loop
    // must end before the next step's CarregaConfigs runs.
    for (cdsConfigBackup_.First(); !cdsConfigBackup_.Eof(); cdsConfigBackup_.Next()) {
      ConfigBackup c = LeConfig(cdsConfigBackup_);
      v_.Log().Detail("Dia", c.dia);
      v_.Log().Detail("Hora", c.hh + ":" + c.mm);
      std::string invalida = ConfigInvalida(c, diaMaximo);
      if (!invalida.empty()) {
        v_.Log().Detail("Configuração de backup ignorada",
                        std::to_string(c.id) + ", " + invalida);
        continue;
      }
      // A failing fn stops the loop and the verification, while an invalid configuration only
      // skips itself.
      if (!fn(c)) return false;
    }
    return true;
  }

  bool Mensal() {
    v_.Log().Step("Tarefa", "Backup mensal");
    // Days still ahead by the database's date: on the 15th, configurations with DIA 15 to 31 are
    // loaded.
    if (!CarregaConfigs("(TIPO = 2) AND (DIA >= EXTRACT(DAY FROM CURRENT_DATE))")) {
      v_.Log().Note("Nenhuma tarefa de backup mensal à ser registrada");
      return true;
    }
    LocalDateTime hoje = ToLocal(agora_);
    // In a 30-day month, DIA 31 is refused here rather than turned into an impossible date.
    return ParaCadaConfig(DiasDoMes(hoje.year, hoje.month), [&](const ConfigBackup& c) {
      DateTime agendamento = FromLocal(hoje.year, hoje.month, c.dia, c.Horas(), c.Minutos());
      // The lookup matches day, hour and minute within the current year and month, so each
      // configuration gets one row per month.
      const AgendamentoProcurado doMes{
          TTipoTarefa::ttaBackup, TComando::cmdBackupExecutar, TTipoAgendamento::tagMensal, false,
          "AND   (EXTRACT(DAY FROM agd.AGENDAMENTO) = " + std::to_string(c.dia) + ") " +
              CondicaoDoHorario(c) +
              "AND   (EXTRACT(YEAR FROM agd.AGENDAMENTO)||EXTRACT(MONTH FROM agd.AGENDAMENTO) = "
              "EXTRACT(YEAR FROM CURRENT_DATE)||EXTRACT(MONTH FROM CURRENT_DATE)); "};
      if (v_.AgendamentoExistente(doMes)) {
        v_.Log().Note("Mensal: " + DataHoraAgendamento(agendamento) + " (existente)");
        return true;
      }
      return v_.Registra(doMes.tarefa, doMes.tipo, doMes.comando, agendamento,
                         ParametrosDoBackup("", "", c, nuvem_));
    });
  }

  // The week runs from Sunday (DIA 1) to Saturday (DIA 7), as the configurations count it:
  // a Sunday's verification schedules the days ahead of it, not those of the week before.
  bool Semanal() {
    v_.Log().Step("Tarefa", "Backup semanal");
    // EXTRACT(WEEKDAY) counts Sunday as 0, hence the +1 to match DIA 1 for Sunday. On a Wednesday
    // (3), only DIA 4 to 7 are loaded.
    if (!CarregaConfigs("(TIPO = 1) AND (DIA >= (EXTRACT(WEEKDAY FROM CURRENT_DATE)+1))")) {
      v_.Log().Note("Nenhuma tarefa de backup semanal à ser registrada");
      return true;
    }
    return ParaCadaConfig(7, [&](const ConfigBackup& c) {
      // On a Wednesday, DIA 6 at "1430" lands 6 - (3 + 1) = 2 days after today's date, at 14:30.
      DateTime agendamento = HorarioBackupSemanal(
          agora_, c.dia, std::chrono::hours(c.Horas()) + std::chrono::minutes(c.Minutos()));
      // The lookup is bounded to the Sunday-to-Saturday week around the database's current date.
      const AgendamentoProcurado daSemana{
          TTipoTarefa::ttaBackup, TComando::cmdBackupExecutar, TTipoAgendamento::tagUnico, false,
          "AND   (EXTRACT(WEEKDAY FROM agd.AGENDAMENTO)+1 = " + std::to_string(c.dia) + ") " +
              CondicaoDoHorario(c) +
              "AND   (CAST(agd.AGENDAMENTO AS DATE) BETWEEN "
              "DATEADD(-EXTRACT(WEEKDAY FROM CURRENT_DATE) DAY TO CURRENT_DATE) AND "
              "DATEADD(6-EXTRACT(WEEKDAY FROM CURRENT_DATE) DAY TO CURRENT_DATE)); "};
      if (v_.AgendamentoExistente(daSemana)) {
        v_.Log().Note("Semanal: " + DataHoraAgendamento(agendamento) + ", " +
                      kDiasDaSemana[ToLocal(agendamento).weekday] + " (existente)");
        return true;
      }
      // Weekly rows are one-off rows: each week gets its own.
      return v_.Registra(daSemana.tarefa, daSemana.tipo, daSemana.comando, agendamento,
                         ParametrosDoBackup("", "", c, nuvem_));
    });
  }

  std::string PastaDiaria() {
    // The folder depends on the MatrizBancoUnico switch and on the session company's name.
    return PastaDoBackupDiario(IsSwitchOn(v_.Parametro("MatrizBancoUnico", 1)),
                               v_.Sessao().Empresa().Nome());
  }

  bool Diario() {
    v_.Log().Step("Tarefa", "Backup diário (Único)");
    v_.Log().Detail("Dia", FormatDateTime("dd/MM/yyyy", agora_));
    const AgendamentoProcurado doDia{TTipoTarefa::ttaBackup, TComando::cmdBackupExecutar,
                                     TTipoAgendamento::tagDiario, true, CondicaoDoDia()};
    // A daily row of today already present ends the step as done.
    if (v_.AgendamentoExistente(doDia)) return true;
    // Timed a minute after Now() rather than at agora_. DiaSemanaExtenso supplies the archive
    // name.
    return v_.Registra(doDia.tarefa, doDia.tipo, doDia.comando, Now() + std::chrono::seconds(60),
                       ParametrosDoBackup(PastaDiaria(), DiaSemanaExtenso(), ConfigDiaria(), nuvem_));
  }

  Verificacao& v_;
  Dataset cdsConfigBackup_;
  std::int32_t nuvem_ = 0;
  DateTime agora_{};
};

}  // namespace

DateTime HorarioBackupSemanal(DateTime FAgora, int FDia, std::chrono::minutes FHorario) {
  // Shifts FAgora's local day to weekday FDia of the same Sunday-based week, then adds FHorario.
  // On a Monday (weekday 1), FDia 1 gives -1, the Sunday before.
  return DiaAtual(FAgora, FDia - (ToLocal(FAgora).weekday + 1)) + FHorario;
}

Resultado VerificaTarefasBackup(TDataTarefa& FDataTarefa) {
  const DefinicaoDaRegra regra{
      "VerificaTarefasBackup",
      {{"BackupModo", 1, "Backup automático", "Backup automático desativado"},
       {"TarefaBackupVerificar", 1}},
      EquipamentoDaRegra::Central};
  // A fresh VerificacaoBackup is built each run, so no configurations or times carry over between
  // ticks.
  return ExecutaRegra(FDataTarefa, regra,
                      [](Verificacao& v) { return VerificacaoBackup(v).Executa(); });
}

}  // namespace velkor
