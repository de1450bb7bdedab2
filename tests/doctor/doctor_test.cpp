// `doctor` run by the real executable on demo installations, each changed to show one kind
// of trouble; its JSON read check by check.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "backup/gbak.h"
#include "common/clock.h"
#include "common/utf8.h"
#include "support/credenciais.h"
#include "zip/create.h"
#include "db/connection.h"
#include "support/host_process.h"
#include "support/http_server.h"
#include "support/pki_de_teste.h"
#include "support/python_server.h"
#include "support/smtp_server.h"
#include "support/temp_dir.h"
#include "support/test_installation.h"

namespace velkor {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::HostProcess;
using testing::HttpTestServer;
using testing::SmtpServer;
using testing::TestInstallation;
using testing::TestPki;

// The suite's built-in database password: never shown.
using testing::kSenhaDoBanco;

// A socket bound on 127.0.0.1 to a free port below 32768, the largest CONFIG_MAIL.PORT
// holds; -1 when none is found.
int BoundLowPort(int& port) {
  // One generator is seeded per process, and ports are drawn between 20000 and 32767, with at most
  // 100 tries.
  static std::mt19937 random{std::random_device{}()};
  for (int tries = 0; tries < 100; ++tries) {
    port = std::uniform_int_distribution<int>(20000, 32767)(random);
    // SOCK_CLOEXEC keeps this socket out of processes the tests exec, such as the doctor run.
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    // The socket is returned still bound, so the port stays reserved; the caller owns it and must
    // close it.
    if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return s;
    ::close(s);
  }
  // After 100 failed tries, port holds the last number tried and -1 is returned.
  ADD_FAILURE() << "no free port below 32768";
  return -1;
}

// A port below 32768 where nothing listens: connecting is refused.
int ClosedLowPort() {
  // The port is bound and then closed without ever listening, so nothing listens there and a
  // connection is refused.
  int port = 0;
  ::close(BoundLowPort(port));
  return port;
}

// A server that answers every connection with an SMTP refusal and closes it: a mail server
// that will not serve this machine.
class RefusingSmtpServer {
 public:
  RefusingSmtpServer() {
    listener_ = BoundLowPort(port_);
    // listener_ is -1 if no port was found, and then listen fails and the test is marked failed.
    if (::listen(listener_, 8) != 0) ADD_FAILURE() << "no listening socket";
    thread_ = std::thread([this] {
      // The loop runs until accept fails, which the destructor causes through shutdown.
      for (int client; (client = ::accept(listener_, nullptr, nullptr)) >= 0;) {
        const char refusal[] = "554 5.7.1 no service for this machine\r\n";
        // sizeof refusal - 1 leaves out the terminating NUL. The write's result is ignored, since
        // the client may already be gone.
        static_cast<void>(::write(client, refusal, sizeof refusal - 1));
        ::close(client);
      }
    });
  }
  ~RefusingSmtpServer() {
    ::shutdown(listener_, SHUT_RDWR);  // ends the accept
    // The thread is joined before the close, so accept never runs on a descriptor that has been
    // closed.
    thread_.join();
    ::close(listener_);
  }
  int Port() const { return port_; }

 private:
  int listener_ = -1, port_ = 0;
  std::thread thread_;
};

// A PKCS#12 file made with openssl: a self-signed certificate valid for `days`.
struct MadeCertificate {
  std::string pkcs12, serial;
};
// openssl runs inside folder and makes an EC P-256 key and a self-signed certificate for `days`,
// exports them as longo.p12 under password, and writes the serial to serial.txt. Files are read
// back as folder plus a name, so folder must end with a separator.
MadeCertificate MakeCertificate(const std::string& folder, int days, const std::string& password) {
  const std::string command =
      "cd " + testing::ShellQuoted(folder) +
      " && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days " +
      std::to_string(days) +
      " -subj '/CN=LOJA CENTRAL:12345678000199' -keyout k.pem -out c.pem 2>/dev/null"
      " && openssl pkcs12 -export -inkey k.pem -in c.pem -passout pass:" +
      password + " -out longo.p12 && openssl x509 -in c.pem -noout -serial > serial.txt";
  EXPECT_EQ(testing::RunShell(command), 0);
  std::string serial = Trim(testing::ReadFileBytes(folder + "serial.txt"));
  // openssl prints serial=HEX, and the text after '=' is kept. If there were no '=', npos + 1
  // wraps to 0 and the whole line is kept.
  return {testing::ReadFileBytes(folder + "longo.p12"), serial.substr(serial.find('=') + 1)};
}

class DoctorTest : public ::testing::Test {
 protected:
  // Every entry of the demo's base folder is copied into the host's base folder, then dados_ is
  // pointed at the copied DADOS.FDB. Rows a test writes are therefore the ones doctor reads.
  // BaseDir is joined to names directly, so it ends with a separator.
  DoctorTest() {
    fs::create_directories(host_.BaseDir());
    for (const auto& entry : fs::directory_iterator(demo_.BaseDir()))
      fs::copy_file(entry.path(), host_.BaseDir() + entry.path().filename().string());
    dados_.Params().Database = host_.BaseDir() + "DADOS.FDB";
  }

  // Runs `doctor --json` and reads its answer; the exit status.
  int Doctor() {
    // The exit status follows the verdict in these tests: 0 for OK, 1 when there are warnings, 2
    // when a check fails.
    const int status = host_.Run("doctor --json");
    output_ = host_.Output();
    try {
      answer_ = json::parse(output_);
    } catch (const std::exception& e) {
      ADD_FAILURE() << "not a JSON answer (" << e.what() << "):\n" << output_;
      // Output that does not parse is replaced by an empty list of checks, so later lookups fail
      // by name instead of throwing.
      answer_ = json::object({{"checks", json::array()}});
    }
    return status;
  }

  // The checks are searched by name in order. A missing name records a failure and returns a
  // static placeholder with status "?", so Status and Figure still return strings.
  const json& Line(const std::string& name) {
    for (const json& check : answer_["checks"])
      if (check["name"] == name) return check;
    ADD_FAILURE() << "no check named " << name << " in\n" << output_;
    static const json missing = {{"status", "?"}, {"figure", ""}, {"advice", nullptr}};
    return missing;
  }
  std::string Status(const std::string& name) { return Line(name)["status"]; }
  std::string Figure(const std::string& name) { return Line(name)["figure"]; }

  // The whole raw output is searched, so a secret anywhere in it, even outside a figure, is
  // reported.
  void ExpectNoSecret(const std::vector<std::string>& secrets) {
    for (const std::string& secret : secrets)
      EXPECT_EQ(output_.find(secret), std::string::npos) << secret << " shown in\n" << output_;
  }

  // Lines of the host's log of today as its services write them.
  void WriteLog(const std::vector<std::string>& lines) {
    // The file is named VelkorServiceRDW plus today's yyyyMMdd and ends in .log. Each line is
    // stamped with the current time, converted to Windows-1252 and ended with CRLF, as the
    // services write it.
    fs::create_directories(host_.ExecDir() + "/Log");
    std::ofstream log(
        host_.ExecDir() + "/Log/VelkorServiceRDW" + FormatDateTime("yyyyMMdd", Now()) + ".log",
        std::ios::binary | std::ios::app);
    for (const std::string& line : lines)
      log << Utf8ToWindows1252(FormatDateTime("dd/MM/yyyy hh:mm:ss.zzz", Now()) + ": " + line)
          << "\r\n";
  }

  // A ZIP of a real gbak backup of the installation's main database.
  std::string GoodArchive(const std::string& name) {
    // Each name gets its own work folder beside the base folder, so two archives never share a
    // DADOS.FBK.
    const std::string work = host_.BaseDir() + "../trabalho-" + name + "/";
    fs::create_directories(work);
    // A real gbak backup of the copied DADOS.FDB under SYSDBA and the suite password; the whole
    // work folder is then zipped into the home folder.
    ResultadoGbak backup = ExecutaGbakBackup(LocalizaGbak(""), host_.BaseDir() + "DADOS.FDB",
                                             work + "DADOS.FBK", {"SYSDBA", kSenhaDoBanco});
    EXPECT_TRUE(backup.concluido) << backup.falha;
    const std::string archive = host_.Home() + "/" + name + ".zip";
    EXPECT_TRUE(CriaZipDaPasta(work, archive));
    return archive;
  }

  // A run of configuration `id` that ended `hoursAgo`: its marker and its SYSTEM_BACKUP row.
  void RecordBackup(int id, int hoursAgo, const std::string& archive) {
    char marker[16];
    // The marker is "BACKUP" followed by at least three digits: id 1 gives BACKUP001 and id 0
    // gives BACKUP000. The 16-byte buffer holds that with room left.
    std::snprintf(marker, sizeof marker, "BACKUP%03d", id);
    // DATEADD with a negative count gives a time in the past, so hoursAgo 72 means three days
    // before now. The same time is used for the marker row and the SYSTEM_BACKUP row.
    const std::string when = "DATEADD(-" + std::to_string(hoursAgo) + " HOUR TO CURRENT_TIMESTAMP)";
    dados_.Execute("INSERT INTO SISTEMA_REGISTRO (REGISTRO, DATAHORA) VALUES (?, " + when + ")",
                   {std::string(marker)});
    dados_.Execute(
        "INSERT INTO SYSTEM_BACKUP (PATH, CHECK_BASE, DATAHORA) VALUES (?, 1, " + when + ")",
        {archive});
  }

  void SetMailAccount(int port) {
    dados_.Execute(
        "UPDATE CONFIG_MAIL SET USERNAME = ?, FPASSWORD = ?, HOST = '127.0.0.1', PORT = ?, "
        "SET_SSL = 0, SET_TLS = 0 WHERE ID_CONFIGMAIL = 1",
        {SmtpServer::kUsuario, "senha-smtp-55", port});
  }

  // The issuer row is matched on ID_PESSOA, so setting the same issuer twice does not fail, while
  // the certificate row is always a new insert. The tests pass tipo 1 with the PKCS#12 bytes and
  // tipo 0 with an empty file and a serial.
  void SetCertificate(int issuer, int tipo, const std::string& pkcs12, const std::string& serial,
                      const std::string& password) {
    dados_.Execute(
        "UPDATE OR INSERT INTO EMITENTES (ID_PESSOA, REGIME, ATIVO) VALUES (?, 1, 1) "
        "MATCHING (ID_PESSOA)",
        {issuer});
    dados_.Execute(
        "INSERT INTO CONFIG_CERTIFICADO (ID_EMITENTE, TIPO, ARQUIVO_PFX, NUMERO_SERIE, SENHA) "
        "VALUES (?, ?, ?, ?, ?)",
        {issuer, tipo, Bytes{pkcs12}, serial, password});
  }

  TestInstallation demo_{true};
  HostProcess host_;
  Connection dados_{"ConTeste"};
  std::string output_;
  json answer_;
};

TEST_F(DoctorTest, AFreshDemoWarnsOfWhatIsNotSetUp) {
  // A fresh demo has warnings but no failures: status 1 and an overall WARN.
  EXPECT_EQ(Doctor(), 1) << output_;
  EXPECT_EQ(answer_["status"], "WARN");
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Database DADOS", "OK"},
      {"Database XML", "OK"},
      {"Database ONE", "OK"},
      {"Engine lock folder", "OK"},
      {"Host", "WARN"},  // not running
      {"Machine role", "OK"},
      {"Certificate of issuer 1", "WARN"},   // none configured
      {"Backup daily (automatic)", "WARN"},  // none made yet
      {"Backup #1 weekly, Saturday 22:00", "WARN"},
      {"Outgoing mail", "WARN"},  // CONFIG_MAIL has no account
      {"Central server", "OK"},
      {"Central backup server", "OK"},
      {"WhatsApp gateway", "OK"},
      {"Web API", "OK"},
      {"NF-e download", "OK"},
      {"Queue: failing rows", "OK"},
      {"Queue: oldest pending", "OK"},
      {"Log folder", "OK"},
  };
  // The list names 18 checks, and their five WARN entries match the summary below. That summary
  // counts 19 checks, so one check is not named here.
  for (const auto& [name, status] : expected) EXPECT_EQ(Status(name), status) << name;
  EXPECT_NE(Figure("Machine role").find("central: banco de dados local"), std::string::npos);
  // Advice is null exactly when a check is OK.
  for (const json& check : answer_["checks"])
    EXPECT_EQ(check["advice"].is_null(), check["status"] == "OK") << check;
  ExpectNoSecret({kSenhaDoBanco});

  // The same list for a person: aligned lines, what to do below, the verdict last.
  EXPECT_EQ(host_.Run("doctor"), 1);
  const std::string text = host_.Output();
  EXPECT_NE(text.find("\nWARN  Outgoing mail "), std::string::npos) << text;
  EXPECT_NE(text.find("→ set the account with `VelkorServiceRDW config set mail.host="), std::string::npos);
  // The verdict line closes the text: 19 checks, of which the 5 warnings are those named above.
  EXPECT_NE(text.find("\nWARN: 19 checks, 5 warnings, 0 failures\n"), std::string::npos) << text;
}

TEST_F(DoctorTest, CertificatesAreJudgedByTheDaysTheyHaveLeft) {
  TestPki pki;
  testing::TempDir made;
  // The 400-day certificate is also installed as Certificados/loja.pfx, where issuer 0 is found by
  // its serial.
  const MadeCertificate longo = MakeCertificate(made.Path(), 400, TestPki::kSenha);
  fs::create_directories(host_.ExecDir() + "/Certificados");
  testing::WriteFileBytes(host_.ExecDir() + "/Certificados/loja.pfx", longo.pkcs12);
  // Issuer 1 has the long certificate; 2 the test PKI's valid one; 3 an expired one; 4 the long
  // one under a wrong password; 5 only a serial with no matching file; 0 only the serial of
  // loja.pfx.
  SetCertificate(1, 1, longo.pkcs12, "", TestPki::kSenha);
  SetCertificate(2, 1, pki.Pkcs12(TestPki::Cliente::Valido), "", TestPki::kSenha);
  SetCertificate(3, 1, pki.Pkcs12(TestPki::Cliente::Expirado), "", TestPki::kSenha);
  SetCertificate(4, 1, longo.pkcs12, "", "senha-errada-77");
  SetCertificate(5, 0, "", pki.Serial(TestPki::Cliente::Valido), TestPki::kSenha);
  SetCertificate(0, 0, "", longo.serial, TestPki::kSenha);

  // Issuers 3, 4 and 5 fail, so the status is 2.
  EXPECT_EQ(Doctor(), 2);
  struct Case {
    int issuer;
    std::string status, figure;
  } cases[] = {
      {1, "OK", "holder LOJA CENTRAL:12345678000199, valid until "},
      {2, "WARN", " days left"},  // 30 days of validity
      {3, "FAIL", "valid until 31/12/2020 00:00:00 UTC"},
      {4, "FAIL", "cannot be read: senha do certificado incorreta"},
      {5, "FAIL", "is not in " + host_.ExecDir() + "/Certificados/"},
      {0, "OK", "holder LOJA CENTRAL"},  // the installed file, found by its serial number
  };
  for (const Case& c : cases) {
    const std::string name = "Certificate of issuer " + std::to_string(c.issuer);
    EXPECT_EQ(Status(name), c.status) << Figure(name);
    EXPECT_NE(Figure(name).find(c.figure), std::string::npos) << Figure(name);
  }
  // Neither certificate password nor the database password appears anywhere in the output.
  ExpectNoSecret({TestPki::kSenha, "senha-errada-77", kSenhaDoBanco});
}

TEST_F(DoctorTest, BackupsAreWeighedAgainstTheirScheduleAndTheirProof) {
  const std::string good = GoodArchive("segunda-feira");
  const std::string broken = host_.Home() + "/semanal.zip";
  fs::copy_file(good, broken);
  // The copy is cut to half its size, so `backup verify` refuses it below.
  fs::resize_file(broken, fs::file_size(broken) / 2);
  // unproven is an intact copy that is never passed to `backup verify`.
  const std::string unproven = host_.Home() + "/mensal.zip";
  fs::copy_file(good, unproven);
  // good is verified and passes, broken is verified and fails, and unproven gets no verification
  // at all.
  ASSERT_EQ(host_.Run("backup verify " + good), 0) << host_.Output();
  ASSERT_EQ(host_.Run("backup verify " + broken), 1) << host_.Output();

  // The demo's weekly configuration is #1; a monthly, a weekly and a new one join it.
  dados_.Execute(
      "INSERT INTO CONFIG_BACKUP (ID_CONFIGBACKUP, TIPO, DIA, HORA, CRIADO) VALUES "
      "(2, 2, 5, '0300', DATEADD(-60 DAY TO CURRENT_TIMESTAMP))");
  dados_.Execute(
      "INSERT INTO CONFIG_BACKUP (ID_CONFIGBACKUP, TIPO, DIA, HORA, CRIADO) VALUES "
      "(3, 1, 2, '0100', DATEADD(-30 DAY TO CURRENT_TIMESTAMP))");
  // Configuration 4 is given no CRIADO and no run is recorded for it.
  dados_.Execute(
      "INSERT INTO CONFIG_BACKUP (ID_CONFIGBACKUP, TIPO, DIA, HORA) VALUES "
      "(4, 1, 3, '0200')");
  // Runs recorded: the automatic daily run (id 0) with good 2 hours ago, #1 with broken 3 days
  // ago, #2 with unproven 40 days ago, and #3 with a file that never existed, 1 day ago.
  RecordBackup(0, 2, good);
  RecordBackup(1, 3 * 24, broken);
  RecordBackup(2, 40 * 24, unproven);
  RecordBackup(3, 24, host_.Home() + "/removido.zip");

  EXPECT_EQ(Doctor(), 2);
  struct Case {
    std::string name, status, figure;
  } cases[] = {
      {"Backup daily (automatic)", "OK", "proven on "},
      {"Backup #1 weekly, Saturday 22:00", "FAIL", "its last proof FAILED on "},
      {"Backup #2 monthly, day 5 03:00", "FAIL", "(40 d ago, every 31 d)"},
      {"Backup #3 weekly, Monday 01:00", "FAIL", "removido.zip is gone"},
      {"Backup #4 weekly, Tuesday 02:00", "WARN", "never made"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Status(c.name), c.status) << Figure(c.name);
    EXPECT_NE(Figure(c.name).find(c.figure), std::string::npos) << Figure(c.name);
  }
  // #2 fails as late, 40 days against its 31-day interval, and is also never proven. Its advice
  // gives the verify command for its own archive.
  EXPECT_NE(Figure("Backup #2 monthly, day 5 03:00").find("never proven"), std::string::npos);
  EXPECT_NE(Line("Backup #2 monthly, day 5 03:00")["advice"].get<std::string>().find(
                "backup verify " + unproven),
            std::string::npos);
}

TEST_F(DoctorTest, AFullDiskFailsAndANearlyFullOneWarns) {
  const std::string temp = host_.ExecDir() + "/Temp";
  fs::create_directories(temp);
  // This mount only probes whether tmpfs can be mounted here; it is detached at once.
  if (::mount("tmpfs", temp.c_str(), "tmpfs", 0, "size=1m") != 0)
    GTEST_SKIP() << "a tmpfs cannot be mounted here: needs root or CAP_SYS_ADMIN";
  ::umount2(temp.c_str(), MNT_DETACH);
  const std::string archive = host_.Home() + "/grande.zip";
  // 2 << 20 is 2097152 bytes, the last archive, which the figure shows as 2.0 MB.
  testing::WriteFileBytes(archive, std::string(2 << 20, 'z'));
  RecordBackup(0, 1, archive);

  // A 1 MB tmpfs cannot hold the 2 MB archive, so the check fails; 5 MB holds it with little room
  // left, so it warns.
  const std::pair<const char*, const char*> cases[] = {{"size=1m", "FAIL"}, {"size=5m", "WARN"}};
  for (const auto& [size, status] : cases) {
    SCOPED_TRACE(size);
    // The size is mounted only for the doctor run, and the status is read afterwards from the
    // stored answer_.
    ASSERT_EQ(::mount("tmpfs", temp.c_str(), "tmpfs", 0, size), 0);
    Doctor();
    ::umount2(temp.c_str(), MNT_DETACH);
    EXPECT_EQ(Status("Free space for Temp/"), status) << output_;
    EXPECT_NE(Figure("Free space for Temp/").find("the last archive 2.0 MB"), std::string::npos);
  }
}

TEST_F(DoctorTest, OutsideServersAreReachedWithoutSendingAnything) {
  SmtpServer smtp;
  ASSERT_TRUE(smtp.Available()) << smtp.Error();
  RefusingSmtpServer refusing;
  HttpTestServer http;
  // The central server, the backup URL and the WhatsApp gateway point at the HTTP test server; the
  // web API points at a port with no server, so it fails in every case.
  host_.WriteConfigIni(
      "[INSTALACAO]\nCentralHost=127.0.0.1\nCentralPorta=" + std::to_string(http.Porta()) +
      "\nCentralSenha=senha-central-66\nVelkorBackupRdwUrl=" + http.Url() +
      "\nWhatsGWUrl=" + http.Url() + "\nApiWebUrl=http://127.0.0.1:" +
      std::to_string(HttpTestServer::PortaSemServidor()) + "/api?token=token-web-77\n");
  dados_.Execute("UPDATE WHATSAPP_CONFIG SET API = 3, TOKEN = 'token-whats-88'");

  // The SMTP test server gives OK; a server that answers 554 gives FAIL; a closed port gives FAIL.
  const std::pair<int, std::string> mail[] = {
      {smtp.Port(), "OK"}, {refusing.Port(), "FAIL"}, {ClosedLowPort(), "FAIL"}};
  for (const auto& [port, status] : mail) {
    SCOPED_TRACE(port);
    SetMailAccount(port);
    // The status is 2 every time, because Web API fails in every case.
    EXPECT_EQ(Doctor(), 2);
    EXPECT_EQ(Status("Outgoing mail"), status) << Figure("Outgoing mail");
    EXPECT_EQ(Status("Central server"), "OK") << Figure("Central server");
    EXPECT_EQ(Status("Central backup server"), "OK") << Figure("Central backup server");
    EXPECT_EQ(Status("WhatsApp gateway"), "OK") << Figure("WhatsApp gateway");
    EXPECT_EQ(Status("Web API"), "FAIL") << Figure("Web API");
    ExpectNoSecret({"senha-smtp-55", "senha-central-66", "token-web-77", "token-whats-88"});
  }
  EXPECT_NE(Figure("Outgoing mail").find("127.0.0.1:"), std::string::npos);
  // The run is repeated against the refusing server so its figure can be read: it quotes the
  // server's reply.
  SetMailAccount(refusing.Port());
  Doctor();
  EXPECT_NE(Figure("Outgoing mail").find("554 5.7.1 no service for this machine"),
            std::string::npos);
  // Connections only: no request, no login, no message.
  EXPECT_TRUE(http.Requisicoes().empty());
  EXPECT_TRUE(smtp.Mensagens().empty());
  EXPECT_EQ(smtp.ContaEventos("AUTH"), 0u);
}

TEST_F(DoctorTest, AStuckQueueRowShowsTheErrorOfItsLastRun) {
  // A backup task whose id ties together the schedule rows below.
  const std::int64_t tarefa =
      dados_
          .Select(
              "INSERT INTO TAREFA (TIPO, NOME) VALUES ('ttaBackup', 'Backup') "
              "RETURNING ID_TAREFA")
          .Field(0)
          .AsInteger();
  // Each call inserts a one-time schedule due at `when` with `attempts` execution rows, and
  // returns its id as text for the check names and log lines.
  auto row = [&](const std::string& when, int attempts) {
    const std::int64_t id =
        dados_
            .Select(
                "INSERT INTO TAREFA_AGENDAMENTO (ID_EQUIPAMENTO, ID_TAREFA, TIPO, COMANDO, "
                "AGENDAMENTO) VALUES (1, ?, 'tagUnico', 'cmdBackupEnviarEmail', " +
                    when + ") RETURNING ID_AGENDAMENTO",
                {tarefa})
            .Field(0)
            .AsInteger();
    for (int i = 0; i < attempts; ++i)
      dados_.Execute("INSERT INTO TAREFA_AGENDAMENTO_EXECUCAO (ID_AGENDAMENTO) VALUES (?)", {id});
    return std::to_string(id);
  };
  // stuck is due now with 4 executions; old has been due for three days with none.
  const std::string stuck = row("CURRENT_TIMESTAMP", 4);
  const std::string old = row("DATEADD(-3 DAY TO CURRENT_TIMESTAMP)", 0);
  // The expected last error lies between stuck's last identifier line and "Tentativa: 4". "Falha
  // antiga" comes before that identifier, the WhatsApp error belongs to another service, and the
  // error after the attempt line comes after it.
  WriteLog({"[VelkorBackup] -Identificador do agendamento = " + stuck + ";",
            "[VelkorBackup] -Erro = Falha antiga;", "[VelkorBackup] -Tentativa: 3;",
            "[VelkorBackup] -Identificador do agendamento = " + stuck + ";",
            "[VelkorWhatsapp] -Erro = de outro serviço;",
            "[VelkorBackup] -Erro = Falha no envio do email: Connection refused;",
            "[VelkorBackup] -Tentativa: 4;", "[VelkorBackup] -Erro = depois da tentativa;"});
  // An answer of the distribution service ten minutes ago, with nothing more to come.
  dados_.Execute(
      "INSERT INTO DFE_CONSULTA (DATAHORA, CNPJ, NSU_ULTIMO, NSU_MAXIMO) VALUES "
      "(DATEADD(-10 MINUTE TO CURRENT_TIMESTAMP), '12345678000199', 42, 42)");
  // The distribution service last answered 10 minutes ago with NSU_ULTIMO equal to NSU_MAXIMO, and
  // the log gives cStat 137.
  WriteLog({"[VelkorDFe] -cStat = 137;", "[VelkorDFe] -xMotivo = Nenhum documento localizado;"});

  // The queue checks warn but nothing fails, so the status is 1.
  EXPECT_EQ(Doctor(), 1);
  EXPECT_EQ(Status("Queue row " + stuck), "WARN");
  const std::string figure = Figure("Queue row " + stuck);
  EXPECT_NE(figure.find("ttaBackup cmdBackupEnviarEmail"), std::string::npos) << figure;
  EXPECT_NE(figure.find("4 failed attempts"), std::string::npos) << figure;
  EXPECT_NE(figure.find("last error: Falha no envio do email: Connection refused"),
            std::string::npos)
      << figure;
  EXPECT_EQ(Status("Queue: oldest pending"), "WARN");
  EXPECT_NE(Figure("Queue: oldest pending").find("row " + old + " "), std::string::npos);
  EXPECT_EQ(Status("NF-e download"), "OK");
  const std::string dfe = Figure("NF-e download");
  EXPECT_NE(dfe.find("cStat 137 (Nenhum documento localizado)"), std::string::npos) << dfe;
  EXPECT_NE(dfe.find("next query allowed in 5"), std::string::npos) << dfe;  // 50 or 51 min
}

// Without a host, the role is this machine's and the others are read from the heartbeats,
// as a host of this machine would see them.
TEST_F(DoctorTest, WithoutAHostTheRoleIsReadFromTheHeartbeats) {
  // Central=0 makes this machine a client; with no heartbeat rows, no central is alive and the
  // role warns.
  host_.WriteConfigIni("[INSTALACAO]\nCentral=0\n");
  Doctor();
  EXPECT_EQ(Status("Machine role"), "WARN");
  EXPECT_NE(Figure("Machine role").find("client: definido em"), std::string::npos);
  EXPECT_NE(Figure("Machine role").find("no central is alive"), std::string::npos);

  // A heartbeat of another machine marked central, started and seen now. With it the role becomes
  // OK and the figure describes that host.
  dados_.Execute(
      "INSERT INTO VELKOR_HOST (ID_HOST, PC_CODIGO, PC_NOME, MAQUINA, PID, PASTA_EXEC, CENTRAL, "
      "PAPEL, INICIO, VISTO) VALUES (77, 'SRV1', 'servidor', 'outra', 4242, '/opt/velkor/Exec/', "
      "1, 'banco de dados local', CURRENT_TIMESTAMP, CURRENT_TIMESTAMP)");
  Doctor();
  EXPECT_EQ(Status("Machine role"), "OK") << Figure("Machine role");
  EXPECT_NE(Figure("Machine role")
                .find("servidor (code SRV1, pid 4242, /opt/velkor/Exec/) central, live"),
            std::string::npos)
      << Figure("Machine role");
}

// A main database that does not open fails its line; what needs it says so.
TEST_F(DoctorTest, AMainDatabaseThatDoesNotOpenFails) {
  // DADOS is pointed at OUTRO.FDB, which this test expects not to open, while XML keeps its own
  // database.
  host_.WriteConfigIni("[DADOS]\nDatabase=" + host_.BaseDir() + "OUTRO.FDB\n");
  EXPECT_EQ(Doctor(), 2);
  EXPECT_EQ(Status("Database DADOS"), "FAIL");
  EXPECT_EQ(Status("Database XML"), "OK");
  // These group names stand in for the per-item checks that need the main database. Each one warns
  // with the same figure instead of failing.
  for (const char* name : {"Machine role", "Certificates", "Backups", "NF-e download", "Queue"}) {
    EXPECT_EQ(Status(name), "WARN") << name;
    EXPECT_EQ(Figure(name), "not checked: the main database does not open");
  }
}

// A well kept installation is all OK while its host runs; once the host is stopped, that
// is the one warning.
TEST_F(DoctorTest, AWellKeptInstallationIsOkWhileItsHostRuns) {
  testing::TempDir made;
  const MadeCertificate longo = MakeCertificate(made.Path(), 400, TestPki::kSenha);
  // The setup has one certificate that is good for 400 days and a reachable mail server.
  // CONFIG_BACKUP is emptied so only the automatic daily run remains, and it has a proven archive
  // recorded 1 hour ago.
  SetCertificate(1, 1, longo.pkcs12, "", TestPki::kSenha);
  SmtpServer smtp;
  ASSERT_TRUE(smtp.Available()) << smtp.Error();
  SetMailAccount(smtp.Port());
  dados_.Execute("DELETE FROM CONFIG_BACKUP");
  const std::string archive = GoodArchive("terca-feira");
  ASSERT_EQ(host_.Run("backup verify " + archive), 0) << host_.Output();
  RecordBackup(0, 1, archive);

  // The host is started so the Host check sees it running.
  ASSERT_TRUE(host_.Start());
  EXPECT_EQ(Doctor(), 0) << output_;
  EXPECT_EQ(answer_["status"], "OK");
  EXPECT_EQ(Figure("Host"), "running: 7 of 7 services running");
  EXPECT_NE(Figure("Machine role").find("central: "), std::string::npos);

  // Once the host stops, Host is the only check that is not OK.
  EXPECT_EQ(host_.Stop(), 0);
  EXPECT_EQ(Doctor(), 1) << output_;
  EXPECT_EQ(Status("Host"), "WARN");
  for (const json& check : answer_["checks"])
    if (check["name"] != "Host") {
      EXPECT_EQ(check["status"], "OK") << check;
    }
}

}  // namespace
}  // namespace velkor
