/*
 * Judges each backup configuration as one Check: the automatic daily one first, then the weekly
 * and monthly rows of CONFIG_BACKUP. For each one, Last finds the newest BACKUP<nnn> marker and
 * the SYSTEM_BACKUP row recorded nearest to it. JudgeAge weighs the marker's age against the
 * period, and JudgeArchive looks for the archive on disk. JudgeProof then searches the
 * verification records for any archive of that configuration. Each step runs only when the one
 * before it found something to go on.
 */
#include "doctor/backups.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "backup/registro_verificacao.h"
#include "common/utf8.h"
#include "backup/arquivos_backup.h"
#include "doctor/measures.h"

namespace velkor {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kDay = 86400;
// A run records its marker, then its SYSTEM_BACKUP row: the row of a marker is the one
// recorded closest to it, within this many seconds.
constexpr std::int64_t kMarkerToRow = 600;

const char* const kAdviceLate =
    "the log's VelkorBackup lines tell why no backup was made; `VelkorServiceRDW ctl status` "
    "shows whether the service ticks";

struct Configuration {
  int id = 0;  // 0: the automatic daily backup
  std::string name;
  std::int64_t period = kDay;  // seconds between runs
  std::int64_t age = -1;       // seconds since it was configured; -1 unknown
};

struct LastBackup {
  DateTime moment{};
  std::int64_t age = 0;  // seconds
  std::string archive;   // empty when no row was recorded with it
};

std::string Schedule(int tipo, int dia, const std::string& hora) {
  static const std::array<const char*, 7> kDays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                   "Thursday", "Friday", "Saturday"};
  // HORA "0830" shows as "08:30"; any other length is shown as it is.
  const std::string time = hora.size() == 4 ? hora.substr(0, 2) + ":" + hora.substr(2) : hora;
  // TIPO 1 is weekly, with DIA 1 for Sunday through 7 for Saturday. Any other TIPO is read as
  // monthly, with DIA as the day of the month.
  if (tipo == 1)
    return "weekly, " + std::string(dia >= 1 && dia <= 7 ? kDays[dia - 1] : "day ?") + " " + time;
  return "monthly, day " + std::to_string(dia) + " " + time;
}

std::vector<Configuration> Configurations(Connection& dados) {
  std::vector<Configuration> all;
  Dataset created = dados.Select(
      "SELECT DATEDIFF(SECOND FROM MON$CREATION_DATE TO CURRENT_TIMESTAMP) FROM MON$DATABASE");
  // The automatic backup's age is the database's age, so a fresh database is not blamed for a
  // backup it had no time to make.
  all.push_back({0, "Backup daily (automatic)", kDay, created.Field(0).AsInteger()});
  Dataset rows = dados.Select(
      "SELECT ID_CONFIGBACKUP, TIPO, DIA, HORA, "
      "DATEDIFF(SECOND FROM CRIADO TO CURRENT_TIMESTAMP) FROM CONFIG_BACKUP "
      "WHERE TIPO IN (1, 2) ORDER BY ID_CONFIGBACKUP");
  for (rows.First(); !rows.Eof(); rows.Next()) {
    Configuration c;
    c.id = static_cast<int>(rows.Field(0).AsInteger());
    const int tipo = static_cast<int>(rows.Field(1).AsInteger());
    c.name =
        "Backup #" + std::to_string(c.id) + " " +
        Schedule(tipo, static_cast<int>(rows.Field(2).AsInteger()), Trim(rows.Field(3).AsString()));
    // Monthly uses 31 days, so even the longest month is never flagged early.
    c.period = (tipo == 1 ? 7 : 31) * kDay;
    // A null CRIADO leaves the age unknown, which JudgeAge treats as overdue.
    c.age = rows.Field(4).IsNull() ? -1 : rows.Field(4).AsInteger();
    all.push_back(c);
  }
  return all;
}

std::string Marker(int id) {
  char marker[24];
  // Id 7 gives "BACKUP007", and the automatic backup's id 0 gives "BACKUP000".
  std::snprintf(marker, sizeof marker, "BACKUP%03d", id);
  return marker;
}

std::optional<LastBackup> Last(Connection& dados, int id) {
  Dataset marker = dados.Select(
      "SELECT FIRST 1 DATAHORA, DATEDIFF(SECOND FROM DATAHORA TO CURRENT_TIMESTAMP) "
      "FROM SISTEMA_REGISTRO WHERE REGISTRO = ? ORDER BY DATAHORA DESC",
      {Marker(id)});
  if (marker.IsEmpty()) return std::nullopt;
  LastBackup last;
  last.moment = marker.Field(0).AsDateTime();
  last.age = marker.Field(1).AsInteger();
  // Picks the row nearest the marker within ten minutes either side; at equal distances the higher
  // ID_BACKUP wins. When no row falls in the window, archive stays empty.
  const auto window = std::chrono::seconds(kMarkerToRow);
  Dataset row = dados.Select(
      "SELECT FIRST 1 PATH FROM SYSTEM_BACKUP WHERE DATAHORA BETWEEN ? AND ? "
      "ORDER BY ABS(DATEDIFF(SECOND FROM DATAHORA TO CAST(? AS TIMESTAMP))), ID_BACKUP DESC",
      {last.moment - window, last.moment + window, last.moment});
  if (!row.IsEmpty()) last.archive = Trim(row.Field(0).AsString());
  return last;
}

// Every archive recorded with one of the configuration's markers, as a record names it.
std::vector<std::string> ArchivesOf(Connection& dados, int id) {
  // Pairs archive rows with markers of this id inside the same ten-minute window as Last, but over
  // all runs rather than only the newest.
  Dataset rows = dados.Select(
      "SELECT DISTINCT b.PATH FROM SYSTEM_BACKUP b WHERE EXISTS (SELECT 1 FROM SISTEMA_REGISTRO r "
      "WHERE r.REGISTRO = ? AND r.DATAHORA BETWEEN DATEADD(-" +
          std::to_string(kMarkerToRow) + " SECOND TO b.DATAHORA) AND DATEADD(" +
          std::to_string(kMarkerToRow) + " SECOND TO b.DATAHORA))",
      {Marker(id)});
  std::vector<std::string> archives;
  for (rows.First(); !rows.Eof(); rows.Next())
    archives.push_back(IdentificaArquivo(Trim(rows.Field(0).AsString())).arquivo);
  return archives;
}

void JudgeAge(const Configuration& c, const std::optional<LastBackup>& last, Check& check) {
  const std::string every = "every " + SpanText(c.period);
  if (!last) {
    // An unknown age counts as overdue. A weekly configuration created 9 days ago is past 7 + 1
    // days and fails, while one created 3 days ago only warns.
    const bool overdue = c.age < 0 || c.age > c.period + kDay;
    check.figure = "never made (" + every + ")";
    check.Worsen(overdue ? CheckStatus::Fail : CheckStatus::Warn,
                 overdue ? kAdviceLate : "none made yet: the first comes on its schedule");
    return;
  }
  check.figure =
      "last " + MomentText(last->moment) + " (" + SpanText(last->age) + " ago, " + every + ")";
  // For a daily backup, 30 hours old warns and 49 hours old fails (past 24 + 24).
  if (last->age > c.period + kDay)
    check.Worsen(CheckStatus::Fail, kAdviceLate);
  else if (last->age > c.period)
    check.Worsen(CheckStatus::Warn, "due: the next run should come within the day");
}

// False when the archive is not there to be proven: not recorded, or gone.
bool JudgeArchive(const LastBackup& last, bool central, Check& check) {
  if (last.archive.empty()) {
    check.figure += "; its archive was not recorded";
    check.Worsen(CheckStatus::Warn, "the log's VelkorBackup lines of that run tell why");
    return false;
  }
  // Off the central machine the archive cannot be looked at, so it is only named and the proof
  // check still runs.
  if (!central) {
    check.figure += "; archive " + last.archive + " (on the central machine)";
    return true;
  }
  const std::int64_t bytes = ArchiveBytes(last.archive);
  if (bytes < 0) {
    check.figure += "; archive " + last.archive + " is gone";
    check.Worsen(CheckStatus::Fail,
                 "find out what removed or moved the archive; the next run makes a new one");
    return false;
  }
  check.figure += "; archive " + last.archive + ", " + SizeText(static_cast<std::uint64_t>(bytes));
  return true;
}

void JudgeProof(const std::vector<std::string>& archives,
                const std::vector<VerificacaoRegistrada>& records, const LastBackup& last,
                Check& check) {
  for (const VerificacaoRegistrada& record : records) {  // newest first
    // Records of archives from other configurations are passed over; the first matching one, the
    // newest, decides alone.
    if (std::find(archives.begin(), archives.end(), record.arquivo) == archives.end()) continue;
    const std::string when = MomentText(record.quando) + " (" + record.arquivo + ")";
    if (!record.ok) {
      check.figure += "; its last proof FAILED on " + when + ": " + record.resumo;
      check.Worsen(CheckStatus::Fail, "make a new backup and prove it again");
    } else {
      check.figure += "; proven on " + when;
    }
    return;
  }
  // Reached when no record names any archive of this configuration.
  check.figure += "; never proven";
  check.Worsen(CheckStatus::Warn, "prove it: `VelkorServiceRDW backup verify " +
                                      (last.archive.empty() ? "ARCHIVE" : last.archive) + "`");
}

Check ConfigurationCheck(DoctorContext& context, const Configuration& c,
                         const std::vector<VerificacaoRegistrada>& records) {
  Check check = Ok(c.name, "");
  const std::optional<LastBackup> last = Last(context.Dados(), c.id);
  JudgeAge(c, last, check);
  // Without a marker there is no archive to judge or prove.
  if (!last) return check;
  if (!JudgeArchive(*last, context.central, check)) return check;
  JudgeProof(ArchivesOf(context.Dados(), c.id), records, *last, check);
  return check;
}

}  // namespace

void CheckBackups(DoctorContext& context, Checklist& checks) {
  if (!context.DadosOpen()) return checks.push_back(NotChecked("Backups"));
  // Both switches must be on. The first one that is off gives a single warning for all backups,
  // and no configuration is checked.
  for (const char* parameter : {"BackupModo", "TarefaBackupVerificar"})
    if (!context.Switch(parameter, true))
      return checks.push_back(
          Warn("Backups", std::string("automatic backups are off (") + parameter + " is not 1)",
               "turn them on in the suite's backup settings"));
  // Read once and shared by every configuration's proof check.
  const std::vector<VerificacaoRegistrada> records = VerificacoesRegistradas();
  for (const Configuration& c : Configurations(context.Dados()))
    checks.push_back(ConfigurationCheck(context, c, records));
}

}  // namespace velkor
