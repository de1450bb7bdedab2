// The real executable as the service process on a temporary installation.

#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "common/machine.h"
#include "common/utf8.h"
#include "db/connection.h"
#include "service/service_catalog.h"
#include "support/host_process.h"
#include "support/http_server.h"
#include "support/notify_socket.h"
#include "support/temp_dir.h"

namespace velkor {
namespace {

using namespace std::chrono_literals;

// Each test gets its own HostProcess, and SetUp runs "init --demo" on it, so every test body
// starts on a fresh demo installation whose DADOS.FDB sits in BaseDir(); the ASSERT in SetUp keeps
// the body from running when init fails.
class HostProcessTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(Run("init --demo"), 0); }

  int Run(const std::string& args) { return host_.Run(args); }
  std::string Output() { return host_.Output(); }

  // "SERVICE state" for each service `ctl status --json` lists, in its order.
  std::vector<std::string> States(const std::string& service = "") {
    std::vector<std::string> states;
    // With no service named, the command lists all of them; a name limits the listing to that one
    // service. If the output is not JSON, parse throws and the test ends there.
    EXPECT_EQ(Run("ctl status " + service + " --json"), 0) << Output();
    const nlohmann::json status = nlohmann::json::parse(Output());
    // Every listed entry must carry "service" and "state": at() throws when either is missing.
    for (const auto& entry : status.at("services"))
      states.push_back(entry.at("service").get<std::string>() + " " +
                       entry.at("state").get<std::string>());
    return states;
  }

  // Returns once the services are started: the control socket comes before them.
  void StartHost() {
    // The host reports READY=1 on the socket named by NOTIFY_SOCKET. Start() succeeding only shows
    // that the control socket listens, which comes before the services start, so the wait on
    // READY=1 covers that gap.
    testing::NotifySocket ready;
    ASSERT_TRUE(host_.Start({{"NOTIFY_SOCKET", ready.Name()}})) << "the host listens";
    ASSERT_TRUE(ready.Until("READY=1")) << "the services are started";
  }
  int StopHost() { return host_.Stop(); }
  std::string Log() { return host_.Log(); }
  std::string DadosPath() { return host_.BaseDir() + "DADOS.FDB"; }

  testing::HostProcess host_;
  // Members are initialized in declaration order, and host_ is declared first, so ExecDir() is
  // read from a host_ that is already built.
  const std::string exec_ = host_.ExecDir();
};

TEST_F(HostProcessTest, AnswersControlRequestsAndStopsOnSigterm) {
  StartHost();
  std::vector<std::string> running;
  // The expected list is built from the catalog, so the count and order of services follow
  // ServicosDoHost() rather than a hand-written list.
  for (const ServicoInfo& servico : ServicosDoHost()) running.push_back(servico.nome + " running");
  EXPECT_EQ(States(), running);

  ASSERT_EQ(Run("ctl pause VelkorBackup"), 0);
  std::vector<std::string> states = States();
  // The listing keeps catalog order, which is why index 1 is VelkorBackup here and the other six
  // keep running.
  ASSERT_EQ(states.size(), 7u);
  EXPECT_EQ(states[0], "VelkorArquivo running");
  EXPECT_EQ(states[1], "VelkorBackup paused");
  ASSERT_EQ(Run("ctl continue VelkorBackup"), 0);
  EXPECT_EQ(States("VelkorBackup"), std::vector<std::string>{"VelkorBackup running"});

  // An unknown service name ends ctl with status 1 and an "unknown service" message.
  EXPECT_EQ(Run("ctl pause VelkorNaoExiste"), 1);
  EXPECT_NE(Output().find("unknown service"), std::string::npos) << Output();

  // Stop() ends the host with SIGTERM and returns its exit status; a clean stop also removes the
  // control socket beside the executable.
  EXPECT_EQ(StopHost(), 0);
  EXPECT_FALSE(std::filesystem::exists(exec_ + "/VelkorServiceRDW.sock"));
  std::string log = Log();
  // The log must show every lifecycle step of VelkorBackup, including the pause and continue sent
  // above, plus the stop and destroy of other services.
  for (const char* line : {"VelkorBackup.ServiceCreate:", "VelkorBackup.ServiceStart:",
                           "VelkorBackup.ServicePause:", "VelkorBackup.ServiceContinue:",
                           "VelkorBackup.ServiceStop:", "VelkorDFe.ServiceStop;",
                           "VelkorArquivo.ServiceDestroy;"})
    EXPECT_NE(log.find(line), std::string::npos) << line;
  // Status 3 tells that no host answers on the control socket.
  EXPECT_EQ(Run("ctl status"), 3) << "no host listening";
}

// A host that has not ticked yet: every service never verified nor executed.
TEST_F(HostProcessTest, CtlStatusPrintsAnAlignedTableOrJson) {
  // The checks below rely on no tick having run yet when status is read.
  StartHost();
  ASSERT_EQ(Run("ctl status"), 0) << Output();
  // This machine's lines, a blank line, then the table.
  std::vector<std::string> lines;
  std::istringstream table(Output());
  for (std::string line; std::getline(table, line);) lines.push_back(line);
  ASSERT_TRUE(StartsWith(lines.at(0), "Machine: " + NomeMaquina() + " (code ")) << Output();
  EXPECT_NE(lines.at(0).find("), central: banco de dados local"), std::string::npos) << Output();
  // Drops the machine lines up to and including the first blank line, leaving the header and one
  // row per service.
  lines.erase(lines.begin(), std::find(lines.begin(), lines.end(), "") + 1);
  // Eight lines: the header plus seven service rows.
  ASSERT_EQ(lines.size(), 8u) << Output();
  const std::string& header = lines[0];
  EXPECT_TRUE(StartsWith(header, "Service  ")) << header;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string& row = lines[i];
    SCOPED_TRACE(row);
    EXPECT_TRUE(StartsWith(row, ServicosDoHost()[i - 1].nome + " "));
    for (const char* title : {"State", "Last verification", "Last execution", "Verify every",
                              "Execute every", "Ticks", "Failed in a row", "Last error"}) {
      // A column's start is taken from where its title sits in the header. Each row must have two
      // spaces just before that position and a value at it, which is what keeps the table aligned.
      std::size_t column = header.find(title);
      ASSERT_NE(column, std::string::npos) << title;
      ASSERT_LT(column, row.size()) << title;
      EXPECT_EQ(row.substr(column - 2, 2), "  ") << title << " starts a column";
      EXPECT_NE(row[column], ' ') << title << " holds a value";
    }
    // Seven characters: "never" followed by the two-space gap before the next column, so the cell
    // holds exactly "never".
    EXPECT_EQ(row.substr(header.find("Last verification"), 7), "never  ");
    EXPECT_EQ(row.substr(header.find("Last execution"), 7), "never  ");
    // The last column shows "-" while a service has had no error.
    EXPECT_TRUE(EndsWith(row, "  -")) << "no error";
  }

  ASSERT_EQ(Run("ctl status --json"), 0) << Output();
  nlohmann::json services = nlohmann::json::parse(Output()).at("services");
  ASSERT_TRUE(services.is_array());
  ASSERT_EQ(services.size(), 7u);
  for (std::size_t i = 0; i < services.size(); ++i) {
    const nlohmann::json& service = services[i];
    EXPECT_EQ(service.at("service"), ServicosDoHost()[i].nome);
    EXPECT_EQ(service.at("state"), "running");
    // Before any tick, no service is ticking and both timestamps and the last error are JSON null.
    EXPECT_EQ(service.at("ticking"), false);
    EXPECT_TRUE(service.at("lastVerification").is_null());
    EXPECT_TRUE(service.at("lastExecution").is_null());
    EXPECT_EQ(service.at("ticks"), 0);
    EXPECT_EQ(service.at("failedInARow"), 0);
    EXPECT_TRUE(service.at("lastError").is_null());
  }
  // The service name is matched regardless of case: "velkordfe" selects VelkorDFe.
  EXPECT_EQ(States("velkordfe"), std::vector<std::string>{"VelkorDFe running"});
}

TEST_F(HostProcessTest, TickOfTheBackupServiceWritesTodaysDailyBackup) {
  // tick runs a single tick of one service in the foreground, with no host running.
  ASSERT_EQ(Run("tick VelkorBackup"), 0) << Output();
  Connection dados("ConTeste");
  dados.Params().Database = DadosPath();
  // CAST to DATE compares only the day, so a row scheduled at any hour today counts.
  Dataset rows = dados.Select(
      "SELECT COUNT(*) FROM TAREFA_AGENDAMENTO WHERE COMANDO = 'cmdBackupExecutar' "
      "AND CAST(AGENDAMENTO AS DATE) = CURRENT_DATE");
  EXPECT_GE(rows.Field(0).AsInteger(), 1);
  EXPECT_NE(Log().find("VelkorBackup.TimerExecucaoTimer;"), std::string::npos);
  // An unknown service makes tick end with a non-zero status.
  EXPECT_NE(Run("tick VelkorNaoExiste"), 0);
}

TEST_F(HostProcessTest, TickOfTheWhatsappServiceSendsARecordedMessage) {
  testing::HttpTestServer gateway;
  gateway.Responde(testing::RespostaDeTeste{200, "", R"({"result":"success"})"});
  // Replaces Config.ini with one section that points the WhatsApp gateway URL at the local test
  // server.
  testing::WriteFileBytes(exec_ + "/Config.ini", "[INSTALACAO]\r\nWhatsGWUrl=" + gateway.Url() + "\r\n");
  const std::string chave = "chave-do-gateway-7Yq2";
  {
    Connection dados("ConTeste");
    dados.Params().Database = DadosPath();
    // The token is the key whose presence is checked in the request and whose absence is checked
    // in the audit rows and the log.
    dados.Execute("UPDATE WHATSAPP_CONFIG SET API = 3, TOKEN = ?", {chave});
    dados.Execute(
        "INSERT INTO WHATSAPP_MENSAGEM (ID_WHATSAPPMSG, ID_CONFIGWHATS, ID_EMITENTE, DE, PARA, TIPO) "
        "VALUES (500, 1, 1, '556191234567', '556281112222', 0)");
    // Quotes and an emoji test JSON escaping and UTF-8 passthrough in the request body.
    dados.Execute("INSERT INTO WHATSAPP_TEXTO (ID_WHATSAPPMSG, TEXTO) VALUES (500, ?)",
                  {std::string("Pedido \"42\" pronto 😀")});
  }

  ASSERT_EQ(Run("tick VelkorWhatsapp"), 0) << Output();

  // Exactly one request: the single queued message is sent once.
  ASSERT_EQ(gateway.Requisicoes().size(), 1u) << Log();
  const std::string corpo = gateway.Ultima().Corpo;
  // The quotes must reach the gateway escaped as \" and the emoji as raw UTF-8.
  EXPECT_NE(corpo.find(R"("message_body":"Pedido \"42\" pronto 😀")"), std::string::npos) << corpo;
  EXPECT_NE(corpo.find(chave), std::string::npos) << "the gateway receives the key";
  Connection dados("ConTeste");
  dados.Params().Database = DadosPath();
  // A sent message is marked ENVIADO = 1 in its row.
  EXPECT_EQ(dados.Select("SELECT ENVIADO FROM WHATSAPP_MENSAGEM WHERE ID_WHATSAPPMSG = 500")
                .Field(0)
                .AsInteger(),
            1);
  // CONTAINING is Firebird's case-insensitive substring match, so no audit body may hold the key
  // in any letter case.
  EXPECT_EQ(dados.Select("SELECT COUNT(*) FROM API_REQUISICAO_CORPO WHERE TXT CONTAINING ?", {chave})
                .Field(0)
                .AsInteger(),
            0)
      << "nor the audit rows";
  const std::string log = Log();
  EXPECT_NE(log.find("DataWhatsapp.WhatsappEnviaMensagem = Sim;"), std::string::npos);
  EXPECT_EQ(log.find(chave), std::string::npos) << "the key never reaches the log";
}

// init leaves an installation the host starts on: its Config.ini (the databases'
// connection, no password, only its owner may read it), and it says what comes next.
TEST_F(HostProcessTest, InitWritesConfigIniAndTellsWhatComesNext) {
  // The file SetUp's init wrote.
  const std::string ini = exec_ + "/Config.ini";
  const std::string content = testing::ReadFileBytes(ini);
  for (const std::string& key :
       {"[DADOS]\nDatabase=" + host_.BaseDir() + "DADOS.FDB\nProtocol=Local\n",
        "[XML]\nDatabase=" + host_.BaseDir() + "XML.FDB\nProtocol=Local\n"})
    EXPECT_NE(content.find(key), std::string::npos) << content;
  EXPECT_EQ(content.find("Password"), std::string::npos) << content;
  // Masking with perms::all keeps only the permission bits, which must be exactly owner read and
  // write (0600).
  EXPECT_EQ(std::filesystem::status(ini).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  // A second init must keep an existing Config.ini, including the section added here, and report
  // it as "kept".
  host_.WriteConfigIni(content + "[ttaBackup]\nTempoVerificacao=60\n");
  ASSERT_EQ(Run("init"), 0) << Output();
  const std::string said = Output();
  EXPECT_NE(said.find("kept     " + exec_ + "/Config.ini\n"), std::string::npos) << said;
  EXPECT_NE(testing::ReadFileBytes(ini).find("TempoVerificacao=60"), std::string::npos);
  for (const char* step : {"Next steps", "person 1", "mail", "WhatsApp", "backup", "certificate",
                           "VelkorServiceRDW config show", "VelkorServiceRDW doctor"})
    EXPECT_NE(said.find(step), std::string::npos) << step << "\n" << said;
}

// What `tick` tells by its exit status: scripts and the operator act on a tick that failed.
TEST_F(HostProcessTest, TickTellsItsOutcome) {
  // Each case rewrites Config.ini and optionally starts the host before running tick; exitStatus
  // and saysOnStderr are what that run must show.
  struct Caso {
    const char* caso;
    std::string args, configIni;
    bool hostRunning;
    int exitStatus;
    std::string saysOnStderr;
  };
  const Caso casos[] = {
      {"ended well", "tick VelkorRegistro", "", false, 0, ""},
      {"failed: the database cannot be opened", "tick VelkorRegistro",
       "[DADOS]\r\nDatabase=" + host_.BaseDir() + "NAOEBANCO.FDB\r\n", false, 3,
       "VelkorServiceRDW tick: "},
      {"refused: no database there", "tick VelkorRegistro",
       "[DADOS]\r\nDatabase=" + host_.BaseDir() + "NAOEXISTE.FDB\r\n", false, 5,
       "is not an installation"},
      {"refused: the host works the queue", "tick VelkorRegistro", "", true, 4, "): tick refused"},
      {"unknown service", "tick VelkorNaoExiste", "", false, 1,
       "VelkorServiceRDW tick: unknown service 'VelkorNaoExiste'"},
  };
  // A file that exists but is not a database separates the failed open (status 3) from the missing
  // file (status 5).
  testing::WriteFileBytes(host_.BaseDir() + "NAOEBANCO.FDB", "not a database\n");
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.caso);
    host_.WriteConfigIni(caso.configIni);
    // Only the running-host case starts the host; it is stopped again below so the next case finds
    // none.
    if (caso.hostRunning) StartHost();
    EXPECT_EQ(Run(caso.args), caso.exitStatus) << Output();
    // What the rules and rows left undone (the demo has no central server) is said apart
    // from how the tick ended.
    std::string said;
    std::istringstream lines(Output());
    for (std::string line; std::getline(lines, line);)
      if (line.find("work left undone") == std::string::npos) said += line + "\n";
    // When a case expects no message, the generic "VelkorServiceRDW tick: " prefix must be absent;
    // otherwise the given text must be present.
    const std::string expected =
        caso.saysOnStderr.empty() ? "VelkorServiceRDW tick: " : caso.saysOnStderr;
    EXPECT_EQ(said.find(expected) != std::string::npos, !caso.saysOnStderr.empty()) << Output();
    if (caso.hostRunning) {
      EXPECT_EQ(StopHost(), 0);
    }
  }
}

// Before the first tick, ctl status shows the intervals Config.ini sets, not the defaults.
TEST_F(HostProcessTest, CtlStatusShowsTheConfiguredIntervalsBeforeTheFirstTick) {
  // Only ttaBackup is configured, so the other six services must show the default intervals, 3600
  // and 600 seconds.
  host_.WriteConfigIni("[ttaBackup]\r\nTempoVerificacao=60\r\nTempoExecucao=30\r\n");
  StartHost();
  ASSERT_EQ(Run("ctl status --json"), 0) << Output();
  const nlohmann::json status = nlohmann::json::parse(Output());
  for (const auto& service : status.at("services")) {
    SCOPED_TRACE(service.dump());
    const bool backup = service.at("service") == "VelkorBackup";
    EXPECT_EQ(service.at("ticks"), 0);
    EXPECT_EQ(service.at("verificationInterval"), backup ? 60 : 3600);
    EXPECT_EQ(service.at("executionInterval"), backup ? 30 : 600);
  }
}

// One worker per queue: a tick beside the running host would send a WhatsApp message the
// host is sending too.
TEST_F(HostProcessTest, TickIsRefusedWhileTheHostRunsAndRunsAfterItStops) {
  StartHost();
  // Status 4 means the tick was refused because a host holds this installation; the message names
  // that host's pid.
  EXPECT_EQ(Run("tick VelkorWhatsapp"), 4) << Output();
  EXPECT_NE(Output().find("VelkorServiceRDW is running on this installation (pid " +
                          std::to_string(host_.Pid()) + "): tick refused"),
            std::string::npos)
      << Output();
  EXPECT_EQ(StopHost(), 0);
  // Once the host is gone, the same tick runs and ends with 0.
  EXPECT_EQ(Run("tick VelkorWhatsapp"), 0) << Output();
}

// A second installation folder whose Config.ini reaches the same database file, here
// through a link to the first one's Base folder, would run the same queue.
TEST_F(HostProcessTest, ASecondInstallationOnTheSameDatabaseIsRefused) {
  // A second installation with its own executable folder and Config.ini.
  testing::HostProcess other;
  const std::string link = other.ExecDir() + "/../Atalho";
  // The link makes the path in the second Config.ini differ from the first one's even though both
  // reach the same database file.
  std::filesystem::create_directory_symlink(host_.BaseDir(), link);
  other.WriteConfigIni("[DADOS]\nProtocol=Local\nDatabase=" + link + "/DADOS.FDB\n");
  StartHost();
  const std::string holder =
      "worked by the VelkorServiceRDW of " + exec_ + "/ (pid " + std::to_string(host_.Pid()) + ")";

  const std::string out = other.ExecDir() + "/../host.txt";
  // The second host runs in the foreground with its output captured; timeout keeps a host that
  // fails to end from blocking the test for more than 60 seconds.
  int status = testing::RunShell("timeout 60 " + other.Executable() + " --exec-dir " +
                                 other.ExecDir() + " > " + out + " 2>&1");
  // Status 1 with a message naming the first installation's folder and pid as the holder of the
  // database.
  EXPECT_EQ(status, 1) << "the second host ends at once";
  EXPECT_NE(testing::ReadFileBytes(out).find(holder), std::string::npos)
      << testing::ReadFileBytes(out);

  // A tick from the second installation is refused with status 4 and names the same holder.
  EXPECT_EQ(other.Run("tick VelkorWhatsapp"), 4) << other.Output();
  EXPECT_NE(other.Output().find(holder), std::string::npos) << other.Output();
  EXPECT_EQ(StopHost(), 0);
}

}  // namespace
}  // namespace velkor
