// The real executable as the service process on a temporary installation.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "common/utf8.h"
#include "db/connection.h"
#include "support/http_server.h"
#include "support/temp_dir.h"

extern char** environ;

namespace velkor {
namespace {

using namespace std::chrono_literals;

class HostProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(exec_);
    ASSERT_EQ(Run("init --demo"), 0);
  }
  void TearDown() override {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  // Runs the executable with arguments on this installation; its output goes to out_.
  int Run(const std::string& args) {
    return testing::RunShell(std::string(VELKOR_EXECUTABLE) + " " + args + " --exec-dir " + exec_ +
                             " > " + out_ + " 2>&1");
  }
  std::string Output() { return testing::ReadFileBytes(out_); }

  void StartHost() {
    std::string exe = VELKOR_EXECUTABLE, flag = "--exec-dir";
    char* argv[] = {exe.data(), flag.data(), exec_.data(), nullptr};
    ASSERT_EQ(posix_spawn(&pid_, exe.c_str(), nullptr, nullptr, argv, environ), 0);
    for (int i = 0; i < 200 && !std::filesystem::exists(exec_ + "/VelkorServiceRDW.sock"); ++i)
      std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(std::filesystem::exists(exec_ + "/VelkorServiceRDW.sock")) << "the host listens";
  }

  int StopHost() {
    ::kill(pid_, SIGTERM);
    int status = 0;
    for (int i = 0; i < 600; ++i) {
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(50ms);
    }
    return -2;
  }

  std::string Log() {
    std::string all;
    for (const auto& entry : std::filesystem::directory_iterator(exec_ + "/Log"))
      all += Windows1252ToUtf8(testing::ReadFileBytes(entry.path().string()));
    return all;
  }

  testing::TempDir dir_;
  std::string exec_ = dir_.Path() + "Exec", out_ = dir_.Path() + "out.txt";
  pid_t pid_ = -1;
};

TEST_F(HostProcessTest, AnswersControlRequestsAndStopsOnSigterm) {
  StartHost();
  ASSERT_EQ(Run("ctl status"), 0);
  std::string status = Output();
  for (const char* name : {"VelkorArquivo", "VelkorBackup", "VelkorRegistro", "VelkorContabil",
                           "VelkorNotificacao", "VelkorWhatsapp", "VelkorDFe"})
    EXPECT_NE(status.find(std::string(name) + " running"), std::string::npos) << name << "\n" << status;
  EXPECT_EQ(status.find("VelkorEgg"), std::string::npos);

  ASSERT_EQ(Run("ctl pause VelkorBackup"), 0);
  ASSERT_EQ(Run("ctl status"), 0);
  status = Output();
  EXPECT_NE(status.find("VelkorBackup paused"), std::string::npos) << status;
  EXPECT_NE(status.find("VelkorArquivo running"), std::string::npos) << status;
  ASSERT_EQ(Run("ctl continue VelkorBackup"), 0);
  ASSERT_EQ(Run("ctl status VelkorBackup"), 0);
  EXPECT_NE(Output().find("VelkorBackup running"), std::string::npos) << Output();

  EXPECT_EQ(Run("ctl pause VelkorNaoExiste"), 1);
  EXPECT_NE(Output().find("unknown service"), std::string::npos) << Output();

  EXPECT_EQ(StopHost(), 0);
  EXPECT_FALSE(std::filesystem::exists(exec_ + "/VelkorServiceRDW.sock"));
  std::string log = Log();
  for (const char* line : {"VelkorBackup.ServiceCreate:", "VelkorBackup.ServiceStart:",
                           "VelkorBackup.ServicePause:", "VelkorBackup.ServiceContinue:",
                           "VelkorBackup.ServiceStop:", "VelkorDFe.ServiceStop;",
                           "VelkorArquivo.ServiceDestroy;"})
    EXPECT_NE(log.find(line), std::string::npos) << line;
  EXPECT_EQ(Run("ctl status"), 3) << "no host listening";
}

TEST_F(HostProcessTest, TickOfTheBackupServiceWritesTodaysDailyBackup) {
  ASSERT_EQ(Run("tick VelkorBackup"), 0) << Output();
  Connection dados("ConTeste");
  dados.Params().Database = dir_.Path() + "Base/DADOS.FDB";
  Dataset rows = dados.Select(
      "SELECT COUNT(*) FROM TAREFA_AGENDAMENTO WHERE COMANDO = 'cmdBackupExecutar' "
      "AND CAST(AGENDAMENTO AS DATE) = CURRENT_DATE");
  EXPECT_GE(rows.Field(0).AsInteger(), 1);
  EXPECT_NE(Log().find("VelkorBackup.TimerExecucaoTimer;"), std::string::npos);
  EXPECT_NE(Run("tick VelkorNaoExiste"), 0);
}

TEST_F(HostProcessTest, TickOfTheWhatsappServiceSendsARecordedMessage) {
  testing::HttpTestServer gateway;
  gateway.Responde(testing::RespostaDeTeste{200, "", R"({"result":"success"})"});
  testing::WriteFileBytes(exec_ + "/Config.ini", "[INSTALACAO]\r\nWhatsGWUrl=" + gateway.Url() + "\r\n");
  const std::string chave = "chave-do-gateway-7Yq2";
  {
    Connection dados("ConTeste");
    dados.Params().Database = dir_.Path() + "Base/DADOS.FDB";
    dados.Execute("UPDATE WHATSAPP_CONFIG SET API = 3, TOKEN = ?", {chave});
    dados.Execute(
        "INSERT INTO WHATSAPP_MENSAGEM (ID_WHATSAPPMSG, ID_CONFIGWHATS, ID_EMITENTE, DE, PARA, TIPO) "
        "VALUES (500, 1, 1, '556191234567', '556281112222', 0)");
    dados.Execute("INSERT INTO WHATSAPP_TEXTO (ID_WHATSAPPMSG, TEXTO) VALUES (500, ?)",
                  {std::string("Pedido \"42\" pronto 😀")});
  }

  ASSERT_EQ(Run("tick VelkorWhatsapp"), 0) << Output();

  ASSERT_EQ(gateway.Requisicoes().size(), 1u) << Log();
  const std::string corpo = gateway.Ultima().Corpo;
  EXPECT_NE(corpo.find(R"("message_body":"Pedido \"42\" pronto 😀")"), std::string::npos) << corpo;
  EXPECT_NE(corpo.find(chave), std::string::npos) << "the gateway receives the key";
  Connection dados("ConTeste");
  dados.Params().Database = dir_.Path() + "Base/DADOS.FDB";
  EXPECT_EQ(dados.Select("SELECT ENVIADO FROM WHATSAPP_MENSAGEM WHERE ID_WHATSAPPMSG = 500")
                .Field(0)
                .AsInteger(),
            1);
  EXPECT_EQ(dados.Select("SELECT COUNT(*) FROM API_REQUISICAO_CORPO WHERE TXT CONTAINING ?", {chave})
                .Field(0)
                .AsInteger(),
            0)
      << "nor the audit rows";
  const std::string log = Log();
  EXPECT_NE(log.find("DataWhatsapp.WhatsappEnviaMensagem = Sim;"), std::string::npos);
  EXPECT_EQ(log.find(chave), std::string::npos) << "the key never reaches the log";
}

}  // namespace
}  // namespace velkor
