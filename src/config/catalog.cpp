/*
 * Builds the single table of every setting a technician can read or change. Each entry records
 * where the value is kept: a Config.ini section and key, a CONFIG_PARAMETRO parameter, or a column
 * of the mail, WhatsApp, backup or certificate tables. It also records the value's kind, its range
 * or length, the fallback shown when it is unset, and a line of meaning. Small helpers fill the
 * Setting aggregate for each store, MakeSettings lists the entries group by group, and Settings
 * builds that list once on first use. FindSetting looks names up without regard to case, and
 * SettingPlace and SettingAccepts turn a Setting into text saying where it lives and what it
 * accepts.
 */
#include "config/catalog.h"

#include "common/utf8.h"

namespace velkor {
namespace {

using K = SettingKind;
using S = SettingStore;

// The name is "SECTION.key", for example "DADOS.Database". The positional initializer must follow
// Setting's member order, and the zeros are replaced by IniNumber when the setting is a number.
Setting Ini(const char* group, const char* section, const char* key, K kind, const char* fallback,
            const char* meaning) {
  return {std::string(section) + "." + key,
          group,
          S::Ini,
          section,
          key,
          kind,
          fallback,
          0,
          0,
          0,
          {},
          meaning};
}

// Ini leaves the range at zero, so a number made without this helper would be described as
// accepting 0 to 0.
Setting IniNumber(const char* group, const char* section, const char* key, std::int64_t minimum,
                  std::int64_t maximum, const char* fallback, const char* meaning) {
  Setting s = Ini(group, section, key, K::Number, fallback, meaning);
  s.minimum = minimum;
  s.maximum = maximum;
  return s;
}

// A parameter's name is its bare key, so FindSetting finds it as "BackupModo" with no section
// prefix; the section stays empty.
Setting Parameter(const char* group, const char* key, K kind, const char* fallback,
                  const char* meaning) {
  // CONFIG_PARAMETRO.VALOR holds 100 characters.
  return {key, group, S::Parameter, "", key, kind, fallback, 0, 0, 100, {}, meaning};
}

Setting ParameterNumber(const char* group, const char* key, std::int64_t minimum,
                        std::int64_t maximum, const char* fallback, const char* meaning) {
  Setting s = Parameter(group, key, K::Number, fallback, meaning);
  s.minimum = minimum;
  s.maximum = maximum;
  return s;
}

// Each choice is written "CODE=label"; SettingAccepts splits it at the first '=', and the fallback
// is one of the codes.
Setting ParameterChoice(const char* group, const char* key, std::vector<std::string> choices,
                        const char* fallback, const char* meaning) {
  Setting s = Parameter(group, key, K::Choice, fallback, meaning);
  s.choices = std::move(choices);
  return s;
}

// A row setting takes its name explicitly (for example "mail.host") and puts the column into the
// key, which SettingPlace prints after the table name. A length of 0 means no length is stated.
Setting Row(const char* name, const char* group, S store, const char* column, K kind,
            std::size_t length, const char* fallback, const char* meaning) {
  return {name, group, store, "", column, kind, fallback, 0, 0, length, {}, meaning};
}

// 86400 seconds; multiplied by 24 it gives 2,073,600 seconds (24 days), the ceiling of the service
// intervals below.
constexpr std::int64_t kDiaEmSegundos = 24 * 3600;

// Entries are appended in their listed order within each group. Names must stay unique, because
// FindSetting returns only the first match.
std::vector<Setting> MakeSettings() {
  std::vector<Setting> all;
  auto add = [&](Setting s) { all.push_back(std::move(s)); };

  // ---- the machine: Config.ini beside the executable -----------------------------------
  for (const char* section : {"DADOS", "XML"}) {
    // DADOS and XML get the same seven keys; only the database file's fallback differs between
    // them.
    const bool dados = std::string(section) == "DADOS";
    add(Ini("machine", section, "Database", K::Text, dados ? "<Base>/DADOS.FDB" : "<Base>/XML.FDB",
            "the database file (or host:/path); Protocol=Local opens it embedded"));
    add(Ini("machine", section, "Protocol", K::Text, "Local", "Local or TCPIP"));
    add(Ini("machine", section, "Server", K::Text, "", "the Firebird server for TCPIP"));
    add(IniNumber("machine", section, "Port", 1, 65535, "", "the Firebird server's port"));
    add(Ini("machine", section, "User_Name", K::Text, "SYSDBA", "the database user"));
    // Some fallbacks are wording for display rather than literal values, such as "the built-in
    // password" or "<Base>/DADOS.FDB".
    add(Ini("machine", section, "Password", K::Secret, "the built-in password",
            "the database user's password"));
    add(Ini("machine", section, "CharacterSet", K::Text, "WIN1252",
            "the connection's character set"));
  }
  add(Ini("machine", "ONE", "Database", K::Text, "<Base>/ONE.FDB", "the secondary database"));
  add(Ini("machine", "ONE", "User_Name", K::Text, "SYSDBA", "its user"));
  add(Ini("machine", "ONE", "Password", K::Secret, "the built-in password", "its password"));
  add(Ini("machine", "LOG", "LogAtivo", K::Switch, "1", "the desktop programs' log flag"));
  // Each service section gets the same three timing keys, so "ttaBackup.TempoExecucao" and
  // "ttaDFe.TempoExecucao" are separate settings.
  for (const char* kind : {"ttaArquivo", "ttaBackup", "ttaRegistro", "ttaContabil",
                           "ttaNotificacao", "ttaApiWhatsapp", "ttaDFe"}) {
    add(IniNumber("machine", kind, "TempoVerificacao", 1, kDiaEmSegundos * 24, "3600",
                  "seconds between the service's verifications"));
    add(IniNumber("machine", kind, "TempoExecucao", 1, kDiaEmSegundos * 24, "600",
                  "seconds between the service's executions"));
    // Only ttaBackup's stuck limit defaults to 21600 seconds (six hours); every other section
    // defaults to 3600 (one hour).
    add(IniNumber("machine", kind, "LimiteSemProgresso", 1, kDiaEmSegundos * 24,
                  std::string(kind) == "ttaBackup" ? "21600" : "3600",
                  "seconds a tick may go without a log line before the watchdog counts it stuck"));
  }
  add(Ini("machine", "EXECUCAO", "PastaUsuario", K::Path, "",
          "the user folder when the system gives none"));
  add(Ini("machine", "EXECUCAO", "PastaUsuarioDocumentos", K::Path, "",
          "the documents folder when the system gives none"));
  add(Ini("machine", "EXECUCAO", "PastaUsuarioDownloads", K::Path, "",
          "the downloads folder when the system gives none"));
  add(Ini("machine", "EQUIPAMENTO", "Equipamento", K::Text, "",
          "marks one of the maker's machines"));
  // The empty fallback is a case of its own: neither 1 nor 0, meaning the role is detected.
  add(Ini("machine", "INSTALACAO", "Central", K::Switch, "",
          "1 this machine is the central, 0 it is not; empty: detected"));
  add(Ini("machine", "INSTALACAO", "CodigoEquipamento", K::Text, "",
          "this machine's code instead of its volume serial (1 to 8 letters, digits, - or _)"));
  add(IniNumber("machine", "INSTALACAO", "ReservaPrazo", 10, 3600, "60",
                "seconds a host's heartbeat and claims count"));
  add(Ini("machine", "INSTALACAO", "CifraChave", K::Secret, "",
          "the key with which the desktop programs encipher stored passwords"));
  add(Ini("machine", "INSTALACAO", "VerificaTLS", K::Switch, "1",
          "0 turns off the verification of HTTPS peers (tests)"));
  add(Ini("machine", "INSTALACAO", "SerialServidorWeb", K::Text, "",
          "the maker's servers' volume serials"));
  add(Ini("machine", "INSTALACAO", "SerialTerminalSuporte", K::Text, "",
          "the maker's support terminal's volume serials"));
  // The fallback of 274877906944 bytes is 256 GiB. The three ZIP limits use INT64_MAX as their
  // ceiling, which SettingAccepts prints as the full number.
  add(IniNumber("machine", "INSTALACAO", "ZipTamanhoMaximo", 1, INT64_MAX, "274877906944",
                "bytes a ZIP archive may declare in all"));
  add(IniNumber("machine", "INSTALACAO", "ZipEntradasMaximo", 1, INT64_MAX, "10000",
                "entries a ZIP archive may hold"));
  add(IniNumber("machine", "INSTALACAO", "ZipRazaoMaxima", 1, INT64_MAX, "200",
                "compression ratio allowed to an entry over 1 MiB"));

  // ---- e-mail: the account every service sends with ------------------------------------
  add(Row("mail.host", "mail", S::Mail, "HOST", K::Text, 32, "", "the SMTP server"));
  {
    // Row leaves the range at zero, so the port's range of 1 to 32767 is set afterwards.
    Setting port = Row("mail.port", "mail", S::Mail, "PORT", K::Number, 0, "",
                       "the SMTP server's port (the column holds up to 32767)");
    port.minimum = 1;
    port.maximum = 32767;
    add(port);
  }
  add(Row("mail.user", "mail", S::Mail, "USERNAME", K::Text, 256, "", "the account's user"));
  add(Row("mail.password", "mail", S::Mail, "FPASSWORD", K::Secret, 32, "",
          "the account's password"));
  // This one Security setting stands for two columns, SET_SSL and SET_TLS, and SettingPlace names
  // both for this kind.
  add(Row("mail.security", "mail", S::Mail, "SET_SSL", K::Security, 0, "none",
          "ssl: implicit TLS (SET_SSL 1), starttls: STARTTLS required (SET_TLS 1), none"));
  add(Row("mail.sender", "mail", S::Mail, "FROMMAIL", K::Email, 64, "", "the sender's address"));
  add(Parameter("mail", "EmailIsHTML", K::Switch, "1", "messages in HTML (0: plain text)"));
  add(Ini("mail", "INSTALACAO", "EmailPadraoHost", K::Text, "", "fallback account's server"));
  add(IniNumber("mail", "INSTALACAO", "EmailPadraoPorta", 1, 65535, "465",
                "fallback account's port (465 implicit TLS, other: STARTTLS)"));
  add(Ini("mail", "INSTALACAO", "EmailPadraoUsuario", K::Text, "", "fallback account's user"));
  add(Ini("mail", "INSTALACAO", "EmailPadraoSenha", K::Secret, "", "fallback account's password"));
  add(Ini("mail", "INSTALACAO", "EmailPadraoRemetente", K::Email, "the user",
          "fallback account's sender"));
  add(Ini("mail", "INSTALACAO", "EmailCertificadoCA", K::Path, "the system's store",
          "CA file for the SMTP server's certificate"));
  add(Ini("mail", "INSTALACAO", "EmailVerificaCertificado", K::Switch, "1",
          "0 turns off the SMTP certificate check (tests)"));

  // ---- WhatsApp: the gateway's account --------------------------------------------------
  add(Row("whatsapp.api", "whatsapp", S::Whatsapp, "API", K::Api, 0, "3 (whatsgw)",
          "the row's API: whatsgw (3), the gateway this host sends through, or none (0)"));
  add(Row("whatsapp.token", "whatsapp", S::Whatsapp, "TOKEN", K::Secret, 128, "",
          "the gateway account's API key"));
  add(Row("whatsapp.number", "whatsapp", S::Whatsapp, "FONE", K::Phone, 128, "",
          "the sending device's number (country code, area code, number)"));
  add(Row("whatsapp.name", "whatsapp", S::Whatsapp, "NOME", K::Text, 128, "", "the device's name"));
  add(Ini("whatsapp", "INSTALACAO", "WhatsGWUrl", K::Url, "https://app.whatsgw.com.br",
          "the gateway's base address"));
  add(IniNumber("whatsapp", "INSTALACAO", "WhatsappArquivoMaximo", 1, INT64_MAX, "104857600",
                "bytes of the largest file a message sends"));
  add(Ini("whatsapp", "INSTALACAO", "WhatsappPastasArquivos", K::Paths, "",
          "folders whose files a message may send besides the documents folder"));
  add(Parameter("whatsapp", "TarefaWhatsappVerificar", K::Switch, "1", "the service's switch"));
  add(Parameter("whatsapp", "WhatsappTelefoneRemetenteTratar", K::Switch, "1",
                "complete a short sender number with the default country and area codes"));
  add(ParameterNumber("whatsapp", "FoneNumeroTratadoCodPaisPadrao", 1, 999, "55",
                      "default country code"));
  add(ParameterNumber("whatsapp", "FoneNumeroTratadoDDDPadrao", 11, 99, "61", "default area code"));

  // ---- backups --------------------------------------------------------------------------
  add(Parameter("backup", "BackupModo", K::Switch, "1",
                "the automatic daily backup (database only, the week's seven archives)"));
  add(Parameter("backup", "TarefaBackupVerificar", K::Switch, "1", "the service's switch"));
  // The key lists three columns. SettingPlace does not print this key; for the Schedule kind it
  // names the three columns itself.
  add(Row("backup.schedule", "backup", S::Backup, "TIPO, DIA, HORA", K::Schedule, 0, "off",
          "scheduled backups: daily HH:MM, WEEKDAYS HH:MM, monthly DAY HH:MM; ';' between; off"));
  add(Row("backup.data", "backup", S::Backup, "DADOS", K::Switch, 0, "1",
          "the scheduled backups hold DADOS.FDB"));
  add(Row("backup.xml", "backup", S::Backup, "XML", K::Switch, 0, "0",
          "the scheduled backups hold XML.FDB"));
  // For backup rows, "off" is a value of its own, which is why SettingAccepts adds "or off" to
  // Email and Path settings kept in the backup table.
  add(Row("backup.email", "backup", S::Backup, "EMAIL_ENDERECO", K::Email, 128, "off",
          "the scheduled backups are e-mailed to this address (EMAIL 1); off: not e-mailed"));
  add(Row("backup.external", "backup", S::Backup, "EXTERNO_CAMINHO", K::Path, 128, "off",
          "the scheduled backups are copied into this folder (EXTERNO 1; beneath "
          "PastasCopiaExterna); off: no copy"));
  // The choices are listed as 1, 2, 0, and SettingAccepts keeps that order.
  add(ParameterChoice(
      "backup", "BackupTpZip",
      {"1=one ZIP archive", "2=ZIP volumes of BackupAnexoTamanho KiB", "0=no archive (the folder)"},
      "1", "the archive's form"));
  // The range runs from 64 KiB to 4194304 KiB, which is 4 GiB.
  add(ParameterNumber("backup", "BackupAnexoTamanho", 64, 4194304, "25000",
                      "KiB of a volume in form 2"));
  add(ParameterChoice("backup", "BackupGbak", {"1=gbak", "2=copies of the database files"}, "1",
                      "how the databases are backed up"));
  add(Parameter("backup", "CheckTarefaBackupNuvem", K::Switch, "1",
                "the daily backup is uploaded to the central backup server"));
  add(ParameterNumber("backup", "BackupNuvemTamanho", 1, 2000, "40", "MB of an upload's volume"));
  add(ParameterNumber("backup", "VelkorBackupRdwPorta", 1, 65535, "8902",
                      "the central backup server's port when its address has none"));
  add(Parameter("backup", "BackupEmail", K::Email, "the company's first e-mail",
                "the address of a backup's e-mail when its row names none"));
  add(Parameter("backup", "MatrizBancoUnico", K::Switch, "1",
                "0: the backups go below a folder named after the company"));
  add(Ini("backup", "INSTALACAO", "PastasBackup", K::Paths, "",
          "extra folders where backups may be made and read"));
  add(Ini("backup", "INSTALACAO", "PastasCopiaExterna", K::Paths, "",
          "folders of the external copies (none: no copy is made)"));
  add(Ini("backup", "INSTALACAO", "BackupGbakExec", K::Path, "/usr/bin/gbak", "the gbak to run"));
  add(Ini("backup", "INSTALACAO", "BackupExecRAR", K::Path, "/usr/bin/zip", "the archiver to run"));
  add(Ini("backup", "INSTALACAO", "BackupProva", K::Switch, "1",
          "restore each new archive into Temp/ to prove it (0: never)"));
  // The ceiling 1 << 30 (1073741824) is an int converted to int64. The minimum is 0 because 0
  // means any size.
  add(IniNumber("backup", "INSTALACAO", "BackupProvaLimiteMB", 0, 1 << 30, "0",
                "prove only backups of databases under this many MB (0: any size)"));
  add(Ini("backup", "INSTALACAO", "VelkorBackupRdwUrl", K::Url, "http:// + CentralHost",
          "the central backup server of the cloud upload"));
  add(Ini("backup", "INSTALACAO", "VelkorBackupRdwCA", K::Path, "the system's store",
          "CA file for that server"));

  // ---- the monthly closing ----------------------------------------------------------------
  add(Parameter("contabil", "MensalModo", K::Switch, "0",
                "1: the monthly accounting closing is made automatically"));
  add(Parameter("contabil", "TarefaContabilVerificar", K::Switch, "1", "the service's switch"));
  add(Parameter("contabil", "MensalNFe", K::Switch, "1", "the closing holds the NF-e"));
  add(Parameter("contabil", "MensalNFCe", K::Switch, "1", "the closing holds the NFC-e"));
  add(Parameter("contabil", "MensalDANFe", K::Switch, "1", "with the NF-e's DANFE"));
  add(Parameter("contabil", "MensalDANFCe", K::Switch, "0", "with the NFC-e's DANFCE"));

  // ---- NF-e: certificate and distribution ---------------------------------------------------
  add(Row("certificate", "fiscal", S::Certificate, "NUMERO_SERIE", K::ReadOnly, 0, "",
          "issuer 1's certificate: set with `certificate import FILE.pfx`"));
  add(Row("certificate.password", "fiscal", S::Certificate, "SENHA", K::ReadOnly, 0, "",
          "its password: set with `certificate import`"));
  add(Ini("fiscal", "INSTALACAO", "NFeCertificados", K::Path, "<exec-dir>/Certificados/",
          "folder of the installed certificates"));
  add(Ini("fiscal", "INSTALACAO", "NFeCadeiaCA", K::Path, "the system's store",
          "CAs trusted for the NF-e services"));
  add(Ini("fiscal", "INSTALACAO", "NFeDistribuicaoUrl", K::Url, "the production address",
          "the NF-e distribution service"));
  add(IniNumber("fiscal", "INSTALACAO", "NFeDistribuicaoConsultas", 1, 1000, "20",
                "queries of one distribution run"));
  add(Parameter("fiscal", "TarefaDFeVerificar", K::Switch, "1", "the DFe service's switch"));
  add(ParameterNumber("fiscal", "NFeWebServTimeOut", 100, 600000, "1000",
                      "ms to connect and of silence of the NF-e services"));
  add(ParameterNumber("fiscal", "NFeWebServTentativas", 1, 20, "3", "tries of a failed transport"));
  add(ParameterNumber("fiscal", "NFeWebServIntervalo", 0, 600000, "100", "ms between tries"));
  add(ParameterNumber("fiscal", "NFCeDANFCeLarguraBobina", 48, 112, "80",
                      "the roll's width in mm"));

  // ---- file updates -------------------------------------------------------------------
  add(Parameter("arquivo", "TarefaAtualizacaoSistemaVerificar", K::Switch, "1",
                "the update check's switch"));
  add(ParameterChoice("arquivo", "DownloadModo",
                      {"0=each in turn", "1=the central's share", "2=HTTP", "3=the browser"}, "0",
                      "how updates are fetched"));
  add(Ini("arquivo", "INSTALACAO", "ApiWebUrl", K::Url, "", "the maker's web API"));
  add(Ini("arquivo", "INSTALACAO", "ApiWebToken", K::Secret, "", "the company's token there"));
  add(Ini("arquivo", "INSTALACAO", "WebKey", K::Secret, "", "the key of its content"));
  add(Ini("arquivo", "INSTALACAO", "RepositorioUrl", K::Url, "", "the public file repository"));
  add(Ini("arquivo", "INSTALACAO", "RepositorioHttpPermitido", K::Switch, "0",
          "1 lets downloads use plain http://"));
  add(Ini("arquivo", "INSTALACAO", "CompartilhamentoExec", K::Path, "/mnt/{HOST}/Exec/",
          "where the central's Exec share is mounted"));
  // 300000 ms is five minutes without a byte; the next limit, 1073741824 bytes, is 1 GiB.
  add(IniNumber("arquivo", "INSTALACAO", "DownloadSemProgressoMs", 1, INT64_MAX, "300000",
                "ms a download may go without a byte"));
  add(IniNumber("arquivo", "INSTALACAO", "DownloadTamanhoMaximo", 1, INT64_MAX, "1073741824",
                "bytes a downloaded file may have"));
  add(Ini("arquivo", "INSTALACAO", "ChavesAtualizacao", K::Paths, "",
          "further public keys trusted for updates"));

  // ---- the central server, notifications --------------------------------------------------
  add(Parameter("registro", "TarefaVerificacaoRegistroVerificar", K::Switch, "1",
                "the Registro service's switch"));
  add(Parameter("registro", "TarefaNotificacaoVerificar", K::Switch, "1",
                "the Notificacao service's switch"));
  add(Ini("registro", "INSTALACAO", "CentralHost", K::Text, "",
          "the central server (empty: none)"));
  add(IniNumber("registro", "INSTALACAO", "CentralPorta", 1, 65535, "299", "its port"));
  add(Ini("registro", "INSTALACAO", "CentralUsuario", K::Text, "the built-in user", "its user"));
  add(Ini("registro", "INSTALACAO", "CentralSenha", K::Secret, "the built-in password",
          "its password"));
  add(Ini("registro", "INSTALACAO", "EggDestinatario", K::Text, "", "the Egg message's recipient"));
  return all;
}

}  // namespace

// Each group key here matches a group string used in MakeSettings; this vector is built once, on
// the first call.
const std::vector<SettingGroup>& SettingGroups() {
  static const std::vector<SettingGroup> groups = {
      {"machine", "This machine (Config.ini)"},
      {"mail", "E-mail"},
      {"whatsapp", "WhatsApp gateway (VelkorWhatsapp)"},
      {"backup", "Backups (VelkorBackup)"},
      {"contabil", "Monthly closing (VelkorContabil)"},
      {"fiscal", "NF-e: certificate and download (VelkorDFe)"},
      {"arquivo", "File updates (VelkorArquivo)"},
      {"registro", "Central server and notifications (VelkorRegistro, VelkorNotificacao)"},
  };
  return groups;
}

// The function-local static is built on the first call, and the language guards that
// initialization against concurrent first calls. It lives until the program exits, so pointers and
// references into it stay valid.
const std::vector<Setting>& Settings() {
  static const std::vector<Setting> settings = MakeSettings();
  return settings;
}

// A linear scan that trims and lower-cases the wanted name and lower-cases each stored name, so
// "dados.DATABASE" finds "DADOS.Database". It returns the first match in table order, or null when
// nothing matches.
const Setting* FindSetting(const std::string& name) {
  const std::string wanted = LowerCase(Trim(name));
  for (const Setting& s : Settings())
    if (LowerCase(s.name) == wanted) return &s;
  return nullptr;
}

std::string SettingPlace(const Setting& s) {
  switch (s.store) {
    // For example "Config.ini [DADOS] Database".
    case SettingStore::Ini: return "Config.ini [" + s.section + "] " + s.key;
    case SettingStore::Parameter: return "parameter " + s.key;
    case SettingStore::Mail:
      // The mail table is addressed by its single row ID_CONFIGMAIL = 1; the Security kind names
      // both TLS columns.
      return s.kind == SettingKind::Security ? "CONFIG_MAIL.SET_SSL, SET_TLS (ID_CONFIGMAIL = 1)"
                                             : "CONFIG_MAIL." + s.key + " (ID_CONFIGMAIL = 1)";
    case SettingStore::Whatsapp: return "WHATSAPP_CONFIG." + s.key + " (first active row)";
    // The Email and Path settings each cover a flag column and a value column. Switch settings
    // fall through to the general form, such as "CONFIG_BACKUP.DADOS (every row)".
    case SettingStore::Backup:
      if (s.kind == SettingKind::Email) return "CONFIG_BACKUP.EMAIL, EMAIL_ENDERECO (every row)";
      if (s.kind == SettingKind::Path) return "CONFIG_BACKUP.EXTERNO, EXTERNO_CAMINHO (every row)";
      if (s.kind == SettingKind::Schedule) return "CONFIG_BACKUP.TIPO, DIA, HORA (one row each)";
      return "CONFIG_BACKUP." + s.key + " (every row)";
    case SettingStore::Certificate: return "CONFIG_CERTIFICADO." + s.key + " (ID_EMITENTE = 1)";
  }
  // Reached only for a store value outside the listed enumerators, and gives an empty string.
  return {};
}

std::string SettingAccepts(const Setting& s) {
  switch (s.kind) {
    case SettingKind::Text:
      // A maxLength of 0, as on every Ini text, leaves out the length clause; mail.host gives "a
      // text on one line of up to 32 characters".
      return "a text on one line" +
             (s.maxLength ? " of up to " + std::to_string(s.maxLength) + " characters"
                          : std::string());
    case SettingKind::Number:
      // For example, NFeWebServTentativas reads "a whole number from 1 to 20".
      return "a whole number from " + std::to_string(s.minimum) + " to " +
             std::to_string(s.maximum);
    case SettingKind::Switch: return "1 or 0 (on/off, yes/no, true/false)";
    case SettingKind::Email:
      return s.store == SettingStore::Backup ? "an e-mail address local@domain, or off"
                                             : "an e-mail address local@domain";
    case SettingKind::Url: return "an address http://HOST[:PORT][/PATH] or https://...";
    case SettingKind::Path:
      return s.store == SettingStore::Backup ? "an absolute folder, or off" : "an absolute path";
    case SettingKind::Paths: return "absolute paths separated by ';'";
    case SettingKind::Secret:
      // mail.password, for example, reads "a secret on one line of up to 32 characters, given as -
      // and read from standard input".
      return "a secret on one line" +
             (s.maxLength ? " of up to " + std::to_string(s.maxLength) + " characters"
                          : std::string()) +
             ", given as - and read from standard input";
    case SettingKind::Security: return "ssl, starttls or none";
    case SettingKind::Api: return "whatsgw (3) or none (0)";
    case SettingKind::Phone:
      return "a phone number of 10 to 13 digits (country code, area code, number)";
    case SettingKind::Schedule:
      return "daily HH:MM, WEEKDAY[,WEEKDAY...] HH:MM (sun..sat), monthly DAY HH:MM, several "
             "separated by ';', or off";
    case SettingKind::Choice: {
      std::string text = "one of";
      // Each choice is split at its first '=': "1=gbak" adds " 1 (gbak),". pop_back then drops the
      // last comma, giving "one of 1 (gbak), 2 (copies of the database files)".
      for (const auto& c : s.choices)
        text += " " + c.substr(0, c.find('=')) + " (" + c.substr(c.find('=') + 1) + "),";
      text.pop_back();
      return text;
    }
    case SettingKind::ReadOnly:
      return "nothing here: it is written by `certificate import FILE.pfx`";
  }
  // Reached only for a kind outside the listed enumerators, and gives an empty string.
  return {};
}

}  // namespace velkor
