// `config set` on a fresh demo installation, read back by `config show` and by the code of
// the service that uses each setting; values refused with nothing written; secrets never
// shown nor logged.

#include "config/set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "common/config_ini.h"
#include "config/show.h"
#include "messaging/email.h"
#include "messaging/whatsapp.h"
#include "messaging/whatsgw.h"
#include "session/parametro.h"
#include "support/test_installation.h"
#include "support/todays_log.h"

namespace velkor {
namespace {

using testing::TestInstallation;

// Status and captured streams of one `config set` run.
struct Outcome {
  int status = 0;
  std::string out, err;
};

// Runs `config set` with the given arguments. The input is what the command reads when a value is
// "-", for example "s3gr3d0-mail\n" for mail.password.
Outcome Set(const std::vector<std::string>& args, const std::string& input = "") {
  std::istringstream in(input);
  std::ostringstream out, err;
  Outcome run;
  run.status = ComandoConfigSet(args, in, out, err);
  run.out = out.str();
  run.err = err.str();
  return run;
}

// Captures `config show` in text or JSON form and records a test failure if it exits non-zero, so
// callers can search or compare its output directly.
std::string Show(bool json = false) {
  std::ostringstream out, err;
  EXPECT_EQ(ComandoConfigShow(json, out, err), 0) << err.str();
  return out.str();
}

class ConfigSetTest : public ::testing::Test {
 protected:
  // A failed ASSERT in SetUp ends the test before its body, so every body below runs with a
  // started session.
  void SetUp() override {
    ASSERT_TRUE(install_.Session().SessionStart());
    // Parameters read from the table each time, as a tick's new session reads them.
    install_.Session().Parametros().AutoRefresh = true;
  }

  TestInstallation install_{true};
};

// Each kind of setting, as its service reads it afterwards.
struct SetCase {
  // NAME=VALUE pairs, or NAME and VALUE as two separate words, all given to a single run.
  std::vector<std::string> args;
  std::string input;  // standard input (for "-")
  std::string shown;  // a line config show prints afterwards
  // Checks, through the reader of the service that uses the setting, what the run left behind.
  std::function<void(TestInstallation&)> readBack;
};

// The cases run in order on the same installation, so later cases see the settings of earlier
// ones. The mail password case, for example, reads back through the account configured by the
// first case.
TEST_F(ConfigSetTest, EachKindIsReadBackByShowAndByItsService) {
  const std::vector<SetCase> cases = {
      {{"mail.host=smtp.loja.com.br", "mail.port=587", "mail.user=loja@loja.com.br",
        "mail.security=starttls", "mail.sender=loja@loja.com.br"},
       "",
       "  mail.security = starttls",
       [](TestInstallation& i) {
         // "starttls" gives TLS on and SSL off in the client's config, and the port stays the
         // string "587".
         TDataEmail email(i.Session());
         ASSERT_TRUE(email.ConfiguraEmail(false));
         const SmtpConfig& c = email.Cliente().Config;
         EXPECT_EQ(c.Host, "smtp.loja.com.br");
         EXPECT_EQ(c.Porta, "587");
         EXPECT_EQ(c.Usuario, "loja@loja.com.br");
         EXPECT_EQ(c.Remetente, "loja@loja.com.br");
         EXPECT_FALSE(c.SSL);
         EXPECT_TRUE(c.TLS);
       }},
      {{"mail.password", "-"},
       "s3gr3d0-mail\n",
       "  mail.password = ***",
       [](TestInstallation& i) {
         // The password read from standard input is stored without its newline: "s3gr3d0-mail\n"
         // reads back as "s3gr3d0-mail".
         TDataEmail email(i.Session());
         ASSERT_TRUE(email.ConfiguraEmail(false));
         EXPECT_EQ(email.Cliente().Config.Senha, "s3gr3d0-mail");
       }},
      {{"whatsapp.api=whatsgw", "whatsapp.number=+55 (61) 99999-0000", "whatsapp.name=Loja"},
       "",
       "  whatsapp.number = 5561999990000",
       [](TestInstallation& i) {
         // "whatsgw" selects the WhatsGW API, and the number keeps only its digits: "+55 (61)
         // 99999-0000" becomes "5561999990000".
         TDataWhatsapp whatsapp(i.Session());
         EXPECT_EQ(whatsapp.Api(), TApi::apiWhatsappGW);
         EXPECT_EQ(whatsapp.DeFone(), "5561999990000");
       }},
      {{"whatsapp.token", "-"},
       "tok-123-abc",
       "  whatsapp.token = ***",
       [](TestInstallation& i) {
         // The token is given without a trailing newline and is stored exactly as given.
         TDataWhatsapp whatsapp(i.Session());
         EXPECT_EQ(whatsapp.Token(), "tok-123-abc");
       }},
      {{"INSTALACAO.WhatsGWUrl", "http://127.0.0.1:8080"},
       "",
       "  INSTALACAO.WhatsGWUrl = http://127.0.0.1:8080",
       [](TestInstallation&) { EXPECT_EQ(TDataWhatsGW::UrlBase(), "http://127.0.0.1:8080"); }},
      {{"MensalModo", "on"},
       "",
       "  MensalModo = 1",
       [](TestInstallation& i) {
         // "on" is stored as "1", and the AutoRefresh set in SetUp makes this read see the new
         // value.
         EXPECT_EQ(i.Session().Parametros().Parametro("MensalModo", 0).AsString(), "1");
       }},
      {{"ttaBackup.TempoVerificacao", "120"},
       "",
       "  ttaBackup.TempoVerificacao = 120",
       [](TestInstallation&) {
         // An INI setting named SECTION.KEY is written to that section of the INI file.
         EXPECT_EQ(ParametroIni("ttaBackup", "TempoVerificacao", "", false), "120");
       }},
      {{"backup.schedule=Daily 3:00", "backup.xml=yes", "backup.email=contador@loja.com.br"},
       "",
       "  backup.schedule = daily 03:00",
       [](TestInstallation& i) {
         // A capitalised "Daily 3:00" still expands into seven weekly rows, days 1 to 7, each at
         // "0300". Each row also has the XML and e-mail options on and the given address.
         Dataset rows = i.Dados().Select(
             "SELECT TIPO, DIA, HORA, XML, EMAIL, EMAIL_ENDERECO FROM CONFIG_BACKUP ORDER BY DIA");
         ASSERT_EQ(rows.RecordCount(), 7);
         int dia = 1;
         for (rows.First(); !rows.Eof(); rows.Next(), ++dia) {
           EXPECT_EQ(rows.Field(0).AsInteger(), 1);  // weekly, every day of the week
           EXPECT_EQ(rows.Field(1).AsInteger(), dia);
           EXPECT_EQ(rows.Field(2).AsString(), "0300");
           EXPECT_EQ(rows.Field(3).AsInteger(), 1);
           EXPECT_EQ(rows.Field(4).AsInteger(), 1);
           EXPECT_EQ(rows.Field(5).AsString(), "contador@loja.com.br");
         }
       }},
  };
  // The show line is searched with four trailing spaces, which the printed row carries after its
  // value, so a longer value that only begins the same way does not match.
  for (const SetCase& c : cases) {
    SCOPED_TRACE(c.args[0]);
    Outcome run = Set(c.args, c.input);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(Show().find(c.shown + "    "), std::string::npos) << c.shown;
    c.readBack(install_);
  }
}

// Readers look the mail account up by id 1, so the first mail setting must create its row with
// that id.
TEST_F(ConfigSetTest, TheMailAccountHasTheIdItsReadersLookFor) {
  ASSERT_EQ(Set({"mail.host", "smtp.loja.com.br"}).status, 0);
  Dataset row = install_.Dados().Select("SELECT ID_CONFIGMAIL FROM CONFIG_MAIL");
  ASSERT_EQ(row.RecordCount(), 1);
  EXPECT_EQ(row.Field(0).AsInteger(), 1);
}

// The second schedule replaces the rows of the first, but the external-copy option set with the
// first is carried onto every new row. "mon,qua,sexta" mixes English and Portuguese day names and
// yields days 2, 4 and 6.
TEST_F(ConfigSetTest, AScheduleReplacesTheRowsAndKeepsTheirOptions) {
  ASSERT_EQ(Set({"backup.schedule=sun 02:00", "backup.external=/mnt/usb"}).status, 0);
  ASSERT_EQ(Set({"backup.schedule", "mon,qua,sexta 22:30; monthly 1 04:00"}).status, 0);
  Dataset rows = install_.Dados().Select(
      "SELECT TIPO, DIA, HORA, EXTERNO, EXTERNO_CAMINHO FROM CONFIG_BACKUP ORDER BY TIPO, DIA");
  std::vector<std::string> seen;
  for (rows.First(); !rows.Eof(); rows.Next())
    seen.push_back(rows.Field(0).AsString() + "/" + rows.Field(1).AsString() + "/" +
                   rows.Field(2).AsString() + "/" + rows.Field(3).AsString() + "/" +
                   rows.Field(4).AsString());
  // Each string is TIPO/DIA/HORA/EXTERNO/EXTERNO_CAMINHO. For example, "1/2/2230/1//mnt/usb" is a
  // weekly row for Monday at 22:30 with the copy to /mnt/usb.
  EXPECT_EQ(seen, (std::vector<std::string>{"1/2/2230/1//mnt/usb", "1/4/2230/1//mnt/usb",
                                            "1/6/2230/1//mnt/usb", "2/1/0400/1//mnt/usb"}));
  EXPECT_NE(Show().find("backup.schedule = mon,wed,fri 22:30; monthly 1 04:00"), std::string::npos);
}

// Refused values: one line naming the setting and what it accepts, nothing written.
TEST_F(ConfigSetTest, InvalidValuesAreRefusedWithNothingWritten) {
  // The expected status is 2 for refused values and wrong usage. It is 1 for the last case, where
  // options are valid but there is no scheduled backup to carry them.
  struct Refusal {
    std::vector<std::string> args;
    std::string input;
    int status;
    std::string says;
  };
  const std::vector<Refusal> refusals = {
      {{"mail.port", "70000"},
       "",
       2,
       "mail.port: \"70000\" is not accepted; a whole number from 1 to 32767"},
      {{"mail.port", "abc"}, "", 2, "mail.port"},
      {{"mail.sender", "loja.com.br"}, "", 2, "an e-mail address local@domain"},
      {{"mail.security", "tls"}, "", 2, "ssl, starttls or none"},
      {{"whatsapp.api", "7"}, "", 2, "whatsgw (3) or none (0)"},
      {{"whatsapp.number", "123"}, "", 2, "10 to 13 digits"},
      {{"INSTALACAO.WhatsGWUrl", "ftp://x"}, "", 2, "http://HOST"},
      {{"INSTALACAO.PastasBackup", "/a;relativa"}, "", 2, "absolute paths"},
      {{"MensalModo", "talvez"}, "", 2, "1 or 0"},
      {{"BackupTpZip", "5"}, "", 2, "one of 1 (one ZIP archive)"},
      {{"backup.schedule", "daily 25:00"}, "", 2, "not a time of day"},
      {{"backup.schedule", "funday 03:00"}, "", 2, "not a weekday"},
      {{"backup.schedule", "monthly 32 03:00"}, "", 2, "not a day of the month"},
      {{"mail.password", "secret-in-clear"}, "", 2, "a secret is not taken from the command line"},
      {{"mail.password", "-"}, "", 2, "nothing was read"},
      {{"mail.host", "a\tb"}, "", 2, "control character"},
      {{"mail.host", std::string(33, 'h')}, "", 2, "32 characters"},
      {{"no.such.setting", "1"}, "", 2, "unknown setting \"no.such.setting\""},
      {{"certificate", "x"}, "", 2, "certificate import"},
      {{"mail.host=a", "mail.port"}, "", 2, "is not NAME=VALUE"},
      {{"mail.host"}, "", 2, "config set NAME VALUE"},
      // A valid value beside an invalid one: neither is written.
      {{"mail.host=smtp.ok.com", "mail.port=0"}, "", 2, "mail.port"},
      // Options of scheduled backups when there is none: a failure, nothing committed.
      {{"MensalModo=1", "backup.xml=1"}, "", 1, "there is no scheduled backup"},
  };
  ASSERT_EQ(Set({"backup.schedule", "off"}).status, 0);  // the demo's weekly backup goes
  // The JSON form taken after the schedule is turned off is the baseline that every refused run
  // must leave unchanged.
  const std::string before = Show(true);
  // Each refusal writes exactly one line to the error stream and nothing to standard output.
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.args[0]);
    Outcome run = Set(r.args, r.input);
    EXPECT_EQ(run.status, r.status);
    EXPECT_NE(run.err.find(r.says), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_TRUE(run.out.empty());
  }
  // Comparing the whole JSON form shows that no refused run wrote anything, including the one with
  // a valid value beside an invalid one.
  EXPECT_EQ(Show(true), before);
}

// The three secrets come in with a newline ending, no ending and a CRLF ending, and none may
// appear in either form of show or in today's log.
TEST_F(ConfigSetTest, SecretsNeverAppearInShowNorInTheLog) {
  ASSERT_EQ(Set({"mail.password", "-"}, "Pa55-mail-XYZ\n").status, 0);
  ASSERT_EQ(Set({"whatsapp.token", "-"}, "Tok-whats-XYZ").status, 0);
  ASSERT_EQ(Set({"INSTALACAO.EmailPadraoSenha", "-"}, "Pa55-ini-XYZ\r\n").status, 0);
  const std::string shown = Show() + Show(true);
  const std::string log = testing::LogDoDia();
  for (const char* secret : {"Pa55-mail-XYZ", "Tok-whats-XYZ", "Pa55-ini-XYZ"}) {
    EXPECT_EQ(shown.find(secret), std::string::npos) << secret;
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
  }
  // The log still records that mail.password was set; it names the setting, not the value.
  EXPECT_NE(log.find("config set) = mail.password"), std::string::npos);
  // The CRLF ending is stripped before the value is written to the INI file.
  EXPECT_EQ(ParametroIni("INSTALACAO", "EmailPadraoSenha", "", false), "Pa55-ini-XYZ");
}

// Clearing a setting with "NAME=" gives its default back: the WhatsGW URL returns to the built-in
// one and MensalModo reads "0".
TEST_F(ConfigSetTest, AnEmptyValueGivesTheDefaultBack) {
  ASSERT_EQ(Set({"INSTALACAO.WhatsGWUrl=http://gw.local", "MensalModo=1"}).status, 0);
  ASSERT_EQ(Set({"INSTALACAO.WhatsGWUrl=", "MensalModo="}).status, 0);
  EXPECT_EQ(TDataWhatsGW::UrlBase(), "https://app.whatsgw.com.br");
  EXPECT_EQ(install_.Session().Parametros().Parametro("MensalModo", 0).AsString(), "0");
}

}  // namespace
}  // namespace velkor
