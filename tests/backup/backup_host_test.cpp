// The real executable makes the day's backup while another program holds the database
// open, and the archive it leaves restores; and it uploads a backup to the central backup
// server one volume per tick.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "db/connection.h"
#include "support/central_backup_server.h"
#include "support/dados_aleatorios.h"
#include "support/host_process.h"
#include "support/temp_dir.h"

namespace velkor {
namespace {
namespace fs = std::filesystem;
using testing::HostProcess;
using testing::ReadFileBytes;

// An operator's isql-fb session on the database, with the installation's engine root (the
// SuperClassic mode every program on the files shares), kept open until stopped.
class SessaoIsql {
 public:
  SessaoIsql(const std::string& root, const std::string& database, const std::string& output) {
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setpgid(0, 0);
      ::setenv("FIREBIRD", root.c_str(), 1);
      std::string script = "(echo 'SELECT 4242 FROM RDB$DATABASE;'; sleep 120) | isql-fb -user SYSDBA '" +
                           database + "' > '" + output + "' 2>&1";
      ::execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    for (int i = 0; i < 200 && ReadFileBytes(output).find("4242") == std::string::npos; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    aberta_ = ReadFileBytes(output).find("4242") != std::string::npos;
  }
  ~SessaoIsql() {
    ::kill(-pid_, SIGTERM);
    testing::StopChild(pid_);
  }
  bool Aberta() const { return aberta_; }

 private:
  pid_t pid_ = -1;
  bool aberta_ = false;
};

TEST(BackupHostTest, TheDaysBackupIsMadeWhileTheDatabaseIsOpenAndItRestores) {
  HostProcess host;
  ASSERT_EQ(host.Run("init --demo"), 0) << host.Output();
  SessaoIsql isql(host.ExecDir() + "/.firebird", host.BaseDir() + "DADOS.FDB",
                  host.ExecDir() + "/isql.out");
  ASSERT_TRUE(isql.Aberta()) << ReadFileBytes(host.ExecDir() + "/isql.out");

  ASSERT_EQ(host.Run("tick VelkorBackup"), 0) << host.Output();
  fs::path semana = fs::path(host.DailyBackupFolder());
  ASSERT_TRUE(fs::is_directory(semana)) << host.Log();
  std::string arquivo;
  for (const auto& entry : fs::directory_iterator(semana))
    if (entry.path().extension() == ".zip") arquivo = entry.path().string();
  ASSERT_FALSE(arquivo.empty()) << host.Log();
  EXPECT_NE(host.Log().find("-Local = " + arquivo + ";"), std::string::npos);

  ASSERT_EQ(host.Run("backup verify '" + arquivo + "'"), 0) << host.Output();
  EXPECT_NE(host.Output().find("DADOS.FBK: restored, opens,"), std::string::npos) << host.Output();
  EXPECT_NE(host.Output().find("OK"), std::string::npos);
}

// The day's backup with its cloud upload on (the default of CheckTarefaBackupNuvem), cut
// into 1 MiB volumes: each tick runs one row (the backup, then one volume each), and when
// the rows are done the local server holds the whole archive.
TEST(BackupHostTest, TicksUploadEveryVolumeOfTheDaysBackup) {
  testing::CentralBackupServer central;
  HostProcess host;
  ASSERT_EQ(host.Run("init --demo"), 0) << host.Output();
  host.WriteConfigIni("[INSTALACAO]\nCentralHost=127.0.0.1\n");
  {
    Connection dados("ConTeste");
    dados.Params().Database = host.BaseDir() + "DADOS.FDB";
    testing::InsereDadosAleatorios(dados, 150000);
    for (const auto& [nome, valor] : {std::pair<std::string, std::string>{
                                          "VelkorBackupRdwPorta", std::to_string(central.Porta())},
                                      {"BackupNuvemTamanho", "1"}})
      dados.Execute(
          "UPDATE OR INSERT INTO CONFIG_PARAMETRO (PARAMETRO, VALOR) VALUES (?, ?) "
          "MATCHING (PARAMETRO)",
          {nome, valor});
  }
  auto pendentes = [&] {
    Connection dados("ConTeste");
    dados.Params().Database = host.BaseDir() + "DADOS.FDB";
    return dados
        .Select(
            "SELECT COUNT(*) FROM TAREFA_AGENDAMENTO WHERE COMANDO = "
            "'cmdBackupEnviarNuvem' AND EXECUCAO IS NULL")
        .Field(0)
        .AsInteger();
  };

  int ticks = 0;
  do {
    ASSERT_EQ(host.Run("tick VelkorBackup"), 0) << host.Output();
  } while (++ticks < 12 && pendentes() > 0);

  ASSERT_EQ(pendentes(), 0) << host.Log();
  fs::path semana = fs::path(host.DailyBackupFolder());
  std::string arquivo;
  for (const auto& entry : fs::directory_iterator(semana))
    if (entry.path().extension() == ".zip") arquivo = entry.path().string();
  ASSERT_FALSE(arquivo.empty()) << host.Log();
  const std::string final = fs::path(arquivo).stem().string() + "P.zip";
  const auto chamadas = central.Chamadas();
  ASSERT_GE(chamadas.size(), 3u) << "a backup of over 2 MiB in 1 MiB volumes";
  EXPECT_EQ(chamadas.front().Nome, final);
  EXPECT_EQ(chamadas.back().Parte, chamadas.back().Total);
  EXPECT_EQ(ticks, 1 + int(chamadas.size())) << "the backup, then one volume per tick";

  EXPECT_EQ(central.Testa(final), 0) << "7zz t of the stored volumes";
  const std::string original = host.ExecDir() + "/fbk-original";
  ASSERT_EQ(testing::RunShell("unzip -p '" + arquivo + "' DADOS.FBK > '" + original + "'"), 0);
  EXPECT_TRUE(central.FbkRecebido(final) == ReadFileBytes(original)) << "DADOS.FBK byte for byte";
  EXPECT_FALSE(fs::exists(host.ExecDir() + "/Temp/Nuvem/" + fs::path(arquivo).stem().string()));
}

}  // namespace
}  // namespace velkor
