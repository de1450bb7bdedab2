// The technician's backup commands on the real executable: `backup now` makes the day's
// archive at once in the installation's own rotation folder, `backup list` shows it, and
// `backup restore` brings the database back as it was in the archive, with the owner and
// mode the installation needs; both are refused while a host works the installation.

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/host_process.h"
#include "support/temp_dir.h"

namespace velkor {
namespace {
namespace fs = std::filesystem;
using testing::HostProcess;
using testing::ReadFileBytes;

// A statement run by isql-fb on the installation's main database with its engine root; what
// isql printed.
std::string Isql(const HostProcess& host, const std::string& sql) {
  const std::string script = host.ExecDir() + "/isql.sql", out = host.ExecDir() + "/isql.out";
  testing::WriteFileBytes(script, sql + "\nCOMMIT;\n");
  const std::string command = "FIREBIRD='" + host.ExecDir() + "/.firebird' isql-fb -q -user SYSDBA '" +
                              host.BaseDir() + "DADOS.FDB' -i '" + script + "' > '" + out +
                              "' 2>&1";
  EXPECT_EQ(testing::RunShell(command), 0) << ReadFileBytes(out);
  return ReadFileBytes(out);
}

int Registros(const HostProcess& host, const std::string& registro) {
  const std::string out =
      Isql(host, "SELECT 'N=' || COUNT(*) FROM SISTEMA_REGISTRO WHERE REGISTRO = '" + registro + "';");
  const auto n = out.find("N=");
  return n == std::string::npos ? -1 : std::stoi(out.substr(n + 2));
}

std::string ArquivoDoDia(const HostProcess& host) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(host.DailyBackupFolder(), ec))
    if (entry.path().extension() == ".zip") return entry.path().string();
  return "";
}

TEST(ComandoBackup, NowMakesTheDaysArchiveInTheInstallationsOwnFolderAndListShowsIt) {
  HostProcess host;
  ASSERT_EQ(host.Run("init --demo"), 0) << host.Output();
  ASSERT_EQ(host.Run("backup now"), 0) << host.Output();
  const std::string arquivo = ArquivoDoDia(host);
  ASSERT_FALSE(arquivo.empty()) << host.Output() << host.Log();
  EXPECT_NE(host.Output().find("-gbak backup de "), std::string::npos) << host.Output();
  EXPECT_NE(host.Output().find("Archive: " + arquivo), std::string::npos) << host.Output();
  EXPECT_NE(host.Log().find("-Backup imediato pedido (backup now): fora da regra do dia;"),
            std::string::npos);

  // Once more the same day: the daily rule would make none, `backup now` does.
  ASSERT_EQ(host.Run("backup now"), 0) << host.Output();
  EXPECT_TRUE(fs::exists(fs::path(arquivo).replace_extension(".old")));

  ASSERT_EQ(host.Run("backup verify '" + arquivo + "'"), 0) << host.Output();
  ASSERT_EQ(host.Run("backup list"), 0) << host.Output();
  const std::string lista = host.Output();
  EXPECT_NE(lista.find(arquivo), std::string::npos) << lista;
  EXPECT_NE(lista.find("OK "), std::string::npos) << "its proof: " << lista;
  ASSERT_EQ(host.Run("backup list --json"), 0) << host.Output();
  EXPECT_NE(host.Output().find("\"proven\": true"), std::string::npos) << host.Output();
}

// Two installations of one user (one HOME) each keep their own rotation: neither overwrites
// the other's archive of the day.
TEST(ComandoBackup, TwoInstallationsUnderOneHomeKeepTheirOwnArchives) {
  HostProcess a, b;
  ASSERT_EQ(a.Run("init --demo"), 0) << a.Output();
  ASSERT_EQ(b.Run("init --demo"), 0) << b.Output();
  auto now = [&](const HostProcess& host) {
    return testing::RunShell("HOME='" + a.Home() + "' " + host.Executable() +
                             " backup now --exec-dir " + host.ExecDir() + " > /dev/null 2>&1");
  };
  ASSERT_EQ(now(a), 0);
  ASSERT_EQ(now(b), 0);
  std::vector<std::string> pastas;
  for (const auto& entry : fs::directory_iterator(a.Home() + "/Documents/Backup"))
    pastas.push_back(entry.path().filename().string());
  ASSERT_EQ(pastas.size(), 2u) << "one rotation per installation";
  for (const std::string& pasta : pastas) {
    std::size_t zips = 0, olds = 0;
    for (const auto& entry : fs::directory_iterator(a.Home() + "/Documents/Backup/" + pasta + "/Semana")) {
      zips += entry.path().extension() == ".zip";
      olds += entry.path().extension() == ".old";
    }
    EXPECT_EQ(zips, 1u) << pasta;
    EXPECT_EQ(olds, 0u) << pasta << ": nobody rotated this archive";
  }
}

TEST(ComandoBackup, RestoreBringsBackTheArchivesDatabaseWithTheInstallationsOwnerAndMode) {
  HostProcess host;
  ASSERT_EQ(host.Run("init --demo"), 0) << host.Output();
  Isql(host, "INSERT INTO SISTEMA_REGISTRO (REGISTRO) VALUES ('ANTES-DO-BACKUP');");
  ASSERT_EQ(host.Run("backup now"), 0) << host.Output();
  const std::string arquivo = ArquivoDoDia(host);
  ASSERT_FALSE(arquivo.empty());
  Isql(host, "DELETE FROM SISTEMA_REGISTRO WHERE REGISTRO = 'ANTES-DO-BACKUP';");
  ASSERT_EQ(Registros(host, "ANTES-DO-BACKUP"), 0);

  // Refused while a host works the installation, and nothing changes.
  ASSERT_TRUE(host.Start()) << host.Log();
  EXPECT_EQ(host.Run("backup restore '" + arquivo + "'"), 4) << host.Output();
  EXPECT_NE(host.Output().find("backup restore refused"), std::string::npos) << host.Output();
  EXPECT_EQ(host.Run("backup now"), 4) << host.Output();
  ASSERT_EQ(host.Stop(), 0);
  EXPECT_EQ(Registros(host, "ANTES-DO-BACKUP"), 0);

  // The installation folder belongs to another user: the restored file must too.
  const std::string banco = host.BaseDir() + "DADOS.FDB";
  ASSERT_EQ(::chmod(banco.c_str(), 0640), 0);
  const passwd* nobody = ::getpwnam("nobody");
  const bool root = ::geteuid() == 0 && nobody;
  if (root) {
    ASSERT_EQ(::chown(host.ExecDir().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  }

  ASSERT_EQ(host.Run("backup restore '" + arquivo + "'"), 0) << host.Output() << host.Log();
  const std::string saida = host.Output();
  EXPECT_NE(saida.find("DADOS.FBK: restored, opens,"), std::string::npos) << saida;
  EXPECT_NE(saida.find("restored database in place: " + banco), std::string::npos) << saida;
  EXPECT_EQ(Registros(host, "ANTES-DO-BACKUP"), 1) << "the row deleted after the backup is back";

  struct stat info {};
  ASSERT_EQ(::stat(banco.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u) << "the mode the replaced database had";
  if (root) {
    EXPECT_EQ(info.st_uid, nobody->pw_uid);
  }
  // The database it replaced is kept aside, never deleted.
  std::size_t guardados = 0;
  for (const auto& entry : fs::directory_iterator(host.BaseDir()))
    guardados += entry.path().filename().string().rfind("DADOS.FDB.", 0) == 0 &&
                 entry.path().extension() != ".lock";
  EXPECT_EQ(guardados, 1u);
  EXPECT_NE(saida.find("kept the database it replaces as " + banco + "."), std::string::npos)
      << saida;
}

TEST(ComandoBackup, RestoreToAFolderWritesOnlyThereAndNeverOverAFile) {
  HostProcess host;
  ASSERT_EQ(host.Run("init --demo"), 0) << host.Output();
  ASSERT_EQ(host.Run("backup now"), 0) << host.Output();
  const std::string arquivo = ArquivoDoDia(host);
  testing::TempDir destino;
  ASSERT_EQ(host.Run("backup restore '" + arquivo + "' --to " + destino.Path()), 0)
      << host.Output();
  EXPECT_TRUE(fs::is_regular_file(destino / "DADOS.FDB"));
  EXPECT_NE(host.Output().find("restored database written: " + destino.Path() + "DADOS.FDB"),
            std::string::npos)
      << host.Output();
  EXPECT_EQ(host.Run("backup restore '" + arquivo + "' --to " + destino.Path()), 1);
  EXPECT_NE(host.Output().find("already exists"), std::string::npos) << host.Output();
}

}  // namespace
}  // namespace velkor
