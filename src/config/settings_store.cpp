/*
 * Reads and writes the catalogue's settings, each according to its store: a Config.ini key, a
 * CONFIG_PARAMETRO row, or columns of the mail, WhatsApp, backup and certificate tables.
 * StoredValue returns every value as trimmed text, or nullopt for a missing key, a missing row or
 * a null column, and it needs a connection only for the database stores. Writing happens in two
 * parts. WriteDatabaseSettings applies all database changes of one call in a single transaction,
 * writing a new backup schedule before any backup option so the options reach the new rows.
 * WriteIniSettings writes the Config.ini keys apart from that transaction.
 */
#include "config/settings_store.h"

#include <exception>
#include <filesystem>

#include "common/config_ini.h"
#include "common/utf8.h"
#include "data/database_utils.h"
#include "session/session.h"

namespace velkor {
namespace {

// A value no Config.ini key holds: the key is missing.
constexpr const char* kAusente = "\x01";

// Gives nullopt both for no row and for a null column. The emptiness test comes first so that no
// field is read from an empty dataset, and callers position on the first row beforehand.
std::optional<std::string> TextOf(const Dataset& rows, const std::string& column) {
  if (rows.IsEmpty() || rows.FieldByName(column).IsNull()) return std::nullopt;
  return Trim(rows.FieldByName(column).AsString());
}

// The first active WhatsApp row, as the WhatsApp module reads it.
Dataset WhatsappRow(Connection& dados) {
  return dados.Select(
      "SELECT FIRST 1 * FROM WHATSAPP_CONFIG WHERE ATIVO = 1 ORDER BY ID_CONFIGWHATS");
}

// A null flag counts as off, and SET_SSL is tested first: a row with both flags at 1 reads "ssl",
// and one with neither reads "none".
std::string SecurityOf(const Dataset& row) {
  auto on = [&](const char* column) {
    return !row.FieldByName(column).IsNull() && row.FieldByName(column).AsInteger() == 1;
  };
  if (on("SET_SSL")) return "ssl";
  return on("SET_TLS") ? "starttls" : "none";
}

// An option is read only from the lowest-id row; the writers in this file give every row the same
// options, so any row would answer alike.
std::optional<std::string> BackupValue(const Setting& s, Connection& dados) {
  // The schedule is described from all rows, not only the first one.
  if (s.kind == SettingKind::Schedule) return DescribeBackupSchedule(BackupRows(dados));
  Dataset rows = dados.Select("SELECT * FROM CONFIG_BACKUP ORDER BY ID_CONFIGBACKUP");
  if (rows.IsEmpty()) return std::nullopt;
  rows.First();
  auto flag = [&](const char* column) {
    return !rows.FieldByName(column).IsNull() && rows.FieldByName(column).AsInteger() == 1;
  };
  std::string value;
  // E-mail and path read as their text when their flag is 1 and as "off" otherwise, which is the
  // form ValidatedValue gives "off". Any other backup setting names its own flag column and reads
  // "1" or "0".
  if (s.kind == SettingKind::Email)
    value = flag("EMAIL") ? Trim(rows.FieldByName("EMAIL_ENDERECO").AsString()) : "off";
  else if (s.kind == SettingKind::Path)
    value = flag("EXTERNO") ? Trim(rows.FieldByName("EXTERNO_CAMINHO").AsString()) : "off";
  else
    value = flag(s.key.c_str()) ? "1" : "0";
  return value;
}

// Reads the lowest-id certificate of ID_EMITENTE 1. SENHA returns the stored text as it is, and
// the show command masks it; every other setting of this store reads a description, naming the
// file for TIPO 1 and the serial number for any other TIPO.
std::optional<std::string> CertificateValue(const Setting& s, Connection& dados) {
  Dataset row = dados.Select(
      "SELECT FIRST 1 TIPO, NUMERO_SERIE, SENHA, ARQUIVO_PFX FROM CONFIG_CERTIFICADO "
      "WHERE ID_EMITENTE = 1 ORDER BY ID_CERTIFICADO");
  if (row.IsEmpty()) return std::nullopt;
  row.First();
  if (s.key == "SENHA") return TextOf(row, "SENHA");
  const int tipo = static_cast<int>(row.FieldByName("TIPO").AsInteger());
  if (tipo == 1) return std::string("the PKCS#12 stored in ARQUIVO_PFX (TIPO 1)");
  return "serial " + Trim(row.FieldByName("NUMERO_SERIE").AsString()) + ", installed (TIPO " +
         std::to_string(tipo) + ")";
}

// The upsert comes first so that the targeted UPDATE always finds row 1; on an empty table that
// UPDATE would otherwise change nothing.
void WriteMail(Connection& dados, const Setting& s, const std::string& value) {
  // The readers look for the row ID_CONFIGMAIL = 1.
  dados.Execute(
      "UPDATE OR INSERT INTO CONFIG_MAIL (ID_CONFIGMAIL) VALUES (1) MATCHING (ID_CONFIGMAIL)");
  if (s.kind == SettingKind::Security) {
    // The single security value becomes two flags: "ssl" writes (1, 0), "starttls" writes (0, 1)
    // and "none" writes (0, 0).
    dados.Execute("UPDATE CONFIG_MAIL SET SET_SSL = ?, SET_TLS = ? WHERE ID_CONFIGMAIL = 1",
                  {value == "ssl" ? 1 : 0, value == "starttls" ? 1 : 0});
    return;
  }
  // An empty value stores NULL. A Number setting is stored as an integer, which relies on
  // validation having left plain digits for std::stoll. The column updated is the one named by the
  // setting's key.
  Variant stored = value.empty()                   ? Variant()
                   : s.kind == SettingKind::Number ? Variant(std::stoll(value))
                                                   : Variant(value);
  dados.Execute("UPDATE CONFIG_MAIL SET " + s.key +
                    " = ?, ALTERADO = CURRENT_TIMESTAMP "
                    "WHERE ID_CONFIGMAIL = 1",
                {stored});
}

void WriteWhatsapp(Connection& dados, const Setting& s, const std::string& value) {
  // The row updated is the same one the readers use; when there is none, one is first inserted
  // with an id from GEN_ID_CONFIGWHATS.
  Dataset row = WhatsappRow(dados);
  std::int64_t id = 0;
  if (row.IsEmpty()) {
    // A new row is the gateway's (API 3), active, of the company.
    id = NovoID(dados, "GEN_ID_CONFIGWHATS", 1);
    dados.Execute(
        "INSERT INTO WHATSAPP_CONFIG (ID_CONFIGWHATS, ID_EMITENTE, API, ATIVO, CRIADO) "
        "VALUES (?, 1, 3, 1, CURRENT_TIMESTAMP)",
        {id});
  } else {
    row.First();
    id = row.FieldByName("ID_CONFIGWHATS").AsInteger();
  }
  // The Api kind holds a code ("3" or "0" after validation) and is stored as an integer; an empty
  // value stores NULL.
  Variant stored = value.empty()                ? Variant()
                   : s.kind == SettingKind::Api ? Variant(std::stoll(value))
                                                : Variant(value);
  dados.Execute("UPDATE WHATSAPP_CONFIG SET " + s.key +
                    " = ?, ALTERADO = CURRENT_TIMESTAMP WHERE ID_CONFIGWHATS = ?",
                {stored, id});
}

// std::optional::value throws when the text does not parse, so the value must be one that
// ValidatedValue accepted.
void WriteSchedule(Connection& dados, const std::string& value) {
  std::string why;
  std::vector<BackupScheduleRow> rows = ParseBackupSchedule(value, why).value();
  // The options of the rows replaced go to the new ones.
  Dataset before = dados.Select("SELECT FIRST 1 * FROM CONFIG_BACKUP ORDER BY ID_CONFIGBACKUP");
  // These are the options used when the table has no rows yet: DADOS 1, XML 0, EXTERNO 0 and EMAIL
  // 0, with a NULL path and a NULL address.
  std::vector<Variant> options = {1, 0, 0, Variant(), 0, Variant()};
  if (!before.IsEmpty()) {
    before.First();
    options = {before.FieldByName("DADOS"),   before.FieldByName("XML"),
               before.FieldByName("EXTERNO"), before.FieldByName("EXTERNO_CAMINHO"),
               before.FieldByName("EMAIL"),   before.FieldByName("EMAIL_ENDERECO")};
  }
  // The options were read before this delete. Every row is then replaced by one row per parsed
  // schedule entry, each carrying the same six options.
  dados.Execute("DELETE FROM CONFIG_BACKUP");
  for (const BackupScheduleRow& r : rows) {
    // The parameters are TIPO, DIA and HORA, followed by the six options in the order of the
    // INSERT's column list.
    std::vector<Variant> params = {r.tipo, r.dia, r.hora};
    params.insert(params.end(), options.begin(), options.end());
    dados.Execute(
        "INSERT INTO CONFIG_BACKUP (TIPO, DIA, HORA, DADOS, XML, EXTERNO, EXTERNO_CAMINHO, "
        "EMAIL, EMAIL_ENDERECO, CRIADO) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, CURRENT_TIMESTAMP)",
        params);
  }
}

// One option of every scheduled backup; false when there is none.
bool WriteBackupOption(Connection& dados, const Setting& s, const std::string& value) {
  // Counting first turns an option with nowhere to go into a refusal, instead of an UPDATE that
  // would match nothing.
  Dataset count = dados.Select("SELECT COUNT(*) FROM CONFIG_BACKUP");
  if (count.Field(0).AsInteger() == 0) return false;
  // An empty value and "off" both clear the option: the flag becomes 0 and the address or path
  // becomes NULL.
  const bool off = value.empty() || value == "off";
  if (s.kind == SettingKind::Email) {
    dados.Execute("UPDATE CONFIG_BACKUP SET EMAIL = ?, EMAIL_ENDERECO = ?",
                  {off ? 0 : 1, off ? Variant() : Variant(value)});
  } else if (s.kind == SettingKind::Path) {
    dados.Execute("UPDATE CONFIG_BACKUP SET EXTERNO = ?, EXTERNO_CAMINHO = ?",
                  {off ? 0 : 1, off ? Variant() : Variant(value)});
  } else {
    // There is no WHERE clause, so every scheduled row gets the option. A switch stores 1 only for
    // "1".
    dados.Execute("UPDATE CONFIG_BACKUP SET " + s.key + " = ?", {value == "1" ? 1 : 0});
  }
  return true;
}

void WriteParameter(Connection& dados, const Setting& s, const std::string& value) {
  if (value.empty()) {
    // Missing, the parameter is read as its default (and made again by its reader).
    dados.Execute("DELETE FROM CONFIG_PARAMETRO WHERE PARAMETRO = ?", {s.key});
    return;
  }
  // Setting a parameter twice replaces its value, because the upsert matches on PARAMETRO.
  dados.Execute(
      "UPDATE OR INSERT INTO CONFIG_PARAMETRO (PARAMETRO, VALOR) VALUES (?, ?) "
      "MATCHING (PARAMETRO)",
      {s.key, value});
}

}  // namespace

SettingsDatabase::SettingsDatabase() {
  // Only the connection parameters are set here; connecting waits for Open.
  dados_.Params() = ParametrosConexaoConfigurados("DADOS", "DADOS.FDB");
}

std::string SettingsDatabase::Open() {
  // open_ is set only after Connect succeeds. A failed attempt therefore leaves the object ready
  // to try again, and a repeated call after success does not reconnect.
  if (open_) return "";
  try {
    dados_.Connect();
    open_ = true;
    return "";
  } catch (const std::exception& e) {
    return e.what();
  }
}

std::optional<std::string> StoredValue(const Setting& s, Connection* dados) {
  if (s.store == SettingStore::Ini) {
    // The sentinel default tells a missing key from one that is present but empty: the first gives
    // nullopt, the second an empty string. Ini settings are read even when dados is null.
    const std::string value = ParametroIni(s.section, s.key, kAusente, false);
    if (value == kAusente) return std::nullopt;
    return Trim(value);
  }
  // Every store other than Ini needs the database.
  if (!dados) return std::nullopt;
  switch (s.store) {
    case SettingStore::Parameter: {
      Dataset row =
          dados->Select("SELECT VALOR FROM CONFIG_PARAMETRO WHERE PARAMETRO = ?", {s.key});
      // The dataset is positioned only when there is a row; TextOf answers nullopt for the empty
      // case.
      if (!row.IsEmpty()) row.First();
      return TextOf(row, "VALOR");
    }
    case SettingStore::Mail: {
      Dataset row = dados->Select("SELECT * FROM CONFIG_MAIL WHERE ID_CONFIGMAIL = 1");
      if (row.IsEmpty()) return std::nullopt;
      row.First();
      // Security is the one mail setting spread over two columns.
      if (s.kind == SettingKind::Security) return SecurityOf(row);
      return TextOf(row, s.key);
    }
    case SettingStore::Whatsapp: {
      Dataset row = WhatsappRow(*dados);
      if (!row.IsEmpty()) row.First();
      return TextOf(row, s.key);
    }
    case SettingStore::Backup: return BackupValue(s, *dados);
    case SettingStore::Certificate: return CertificateValue(s, *dados);
    // Ini is handled before the switch and is listed here so that every store is named.
    case SettingStore::Ini: break;
  }
  return std::nullopt;
}

std::vector<BackupScheduleRow> BackupRows(Connection& dados) {
  // The fields are read by index, in the order of this SELECT: TIPO, DIA, HORA.
  Dataset rows = dados.Select("SELECT TIPO, DIA, HORA FROM CONFIG_BACKUP ORDER BY ID_CONFIGBACKUP");
  std::vector<BackupScheduleRow> out;
  for (rows.First(); !rows.Eof(); rows.Next())
    out.push_back({static_cast<int>(rows.Field(0).AsInteger()),
                   static_cast<int>(rows.Field(1).AsInteger()), Trim(rows.Field(2).AsString())});
  return out;
}

bool WriteDatabaseSettings(Connection& dados, const std::vector<SettingChange>& changes,
                           std::string& why) {
  // A return before Commit leaves the transaction uncommitted, which is how one refused change
  // writes nothing of the whole call.
  Connection::Transaction transaction(dados);
  // A new schedule first: options given with it apply to its rows.
  for (const SettingChange& c : changes)
    if (c.setting->kind == SettingKind::Schedule) WriteSchedule(dados, c.value);
  // Example: backup.email and backup.schedule are given together on an empty table. The first pass
  // inserts the schedule's rows, so here WriteBackupOption counts them and the address lands on
  // each row, whatever order the two were given in.
  for (const SettingChange& c : changes) {
    const Setting& s = *c.setting;
    switch (s.store) {
      case SettingStore::Parameter: WriteParameter(dados, s, c.value); break;
      case SettingStore::Mail: WriteMail(dados, s, c.value); break;
      case SettingStore::Whatsapp: WriteWhatsapp(dados, s, c.value); break;
      case SettingStore::Backup:
        // Schedules were already written by the first pass and are skipped here.
        if (s.kind != SettingKind::Schedule && !WriteBackupOption(dados, s, c.value)) {
          why = s.name + ": there is no scheduled backup; set backup.schedule first (or with it)";
          return false;
        }
        break;
      case SettingStore::Ini:
      // Ini keys are written by WriteIniSettings, and certificate settings are not written by this
      // function.
      case SettingStore::Certificate: break;
    }
  }
  transaction.Commit();
  return true;
}

void WriteIniSettings(const std::vector<SettingChange>& changes) {
  // Returning early when no change concerns a Config.ini key keeps the file from being created for
  // nothing.
  bool any = false;
  for (const SettingChange& c : changes) any = any || c.setting->store == SettingStore::Ini;
  if (!any) return;
  static_cast<void>(CriaConfigIniSeAusente(""));  // made or already there: either will do
  for (const SettingChange& c : changes) {
    if (c.setting->store != SettingStore::Ini) continue;
    // An empty value removes the key, so its reader's default applies again.
    if (c.value.empty())
      ExcluiChaveIni(c.setting->section, c.setting->key);
    else
      GravaParametroIni(c.setting->section, c.setting->key, c.value);
  }
}

}  // namespace velkor
