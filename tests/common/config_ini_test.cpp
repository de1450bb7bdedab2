/*
 * Tests reading and writing Config.ini through ParametroIni, GravaParametroIni, ExcluiChaveIni,
 * CriaConfigIniSeAusente and ParametroIniLimite, each against a TempInstallation. The checks cover
 * defaults for a missing file or key, case-insensitive sections and keys, the encoding of values,
 * logged fallbacks for bad limits, mode and owner kept across rewrites, and writers in several
 * processes and threads at once. LeftBeside confirms that no file other than Config.ini and its
 * lock is left in the folder.
 */
#include "common/config_ini.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <thread>
#include <vector>

#include "common/folders.h"
#include "common/utf8.h"
#include "support/child_processes.h"
#include "support/temp_dir.h"
#include "support/todays_log.h"

namespace velkor {
namespace {

using testing::ReadFileBytes;

TEST(ConfigIni, MissingFileGivesTheDefaultAndIsNeverCreated) {
  testing::TempInstallation install;
  // Asking to create the key gives the default, and neither this read nor the following write
  // creates the missing file.
  EXPECT_EQ(ParametroIni("EXECUCAO", "PastaUsuario", "padrão", true), "padrão");
  GravaParametroIni("EXECUCAO", "PastaUsuario", "x");
  EXPECT_FALSE(std::filesystem::exists(CaminhoConfigIni()));
}

TEST(ConfigIni, MissingKeyIsAddedWithTheDefaultOnlyWhenAsked) {
  testing::TempInstallation install;
  install.WriteConfigIni("[DADOS]\r\nProtocol=Local\r\n");
  // The last argument decides whether a missing key is written with its default; with false, only
  // the default comes back.
  EXPECT_EQ(ParametroIni("EXECUCAO", "SemCriar", "1", false), "1");
  EXPECT_EQ(ParametroIni("EXECUCAO", "Criada", "7", true), "7");
  std::string content = ReadFileBytes(CaminhoConfigIni());
  EXPECT_EQ(content.find("SemCriar"), std::string::npos);
  EXPECT_NE(content.find("Criada"), std::string::npos);
  EXPECT_NE(content.find("Protocol"), std::string::npos) << "existing keys are kept";
  // Once the key is written, a later default is ignored and the stored "7" is returned.
  EXPECT_EQ(ParametroIni("EXECUCAO", "Criada", "outro", true), "7");
}

TEST(ConfigIni, SectionsAndKeysIgnoreCase) {
  testing::TempInstallation install;
  install.WriteConfigIni("[Backup]\nTempoVerificacao=120\n");
  EXPECT_EQ(ParametroIni("BACKUP", "tempoverificacao", "3600", true), "120");
  // The read after the write gives 60, so the write reached the key already in the file despite
  // the different case.
  GravaParametroIni("backup", "TEMPOVERIFICACAO", "60");
  EXPECT_EQ(ParametroIni("Backup", "TempoVerificacao", "3600", false), "60");
}

TEST(ConfigIni, ValuesKeepAccentsFromWindowsAndUtf8Files) {
  testing::TempInstallation install;
  install.WriteConfigIni("[EXECUCAO]\nPastaUsuario=/home/jos\xE9\n");  // Windows-1252
  // A byte that is not valid UTF-8 is read as Windows-1252, so the caller gets "/home/josé" as
  // UTF-8.
  EXPECT_EQ(ParametroIni("EXECUCAO", "PastaUsuario", "", false), "/home/josé");
  GravaParametroIni("EXECUCAO", "Outra", "ação; 'x' %_");
  EXPECT_EQ(ParametroIni("EXECUCAO", "Outra", "", false), "ação; 'x' %_");
  // Rewriting the file for another key still leaves this value readable as the same text.
  EXPECT_EQ(ParametroIni("EXECUCAO", "PastaUsuario", "", false), "/home/josé");
}

TEST(ConfigIni, CreatesTheFileOnlyOnce) {
  testing::TempInstallation install;
  // It returns true only when it writes the file; the second content is ignored, as the read of
  // "Local" shows.
  EXPECT_TRUE(CriaConfigIniSeAusente("[DADOS]\nProtocol=Local\n"));
  EXPECT_FALSE(CriaConfigIniSeAusente("[DADOS]\nProtocol=TCPIP\n"));
  EXPECT_EQ(ParametroIni("DADOS", "Protocol", "", false), "Local");
}

TEST(ConfigIni, LimitsTakeWholeNumbersAboveZeroElseTheDefault) {
  struct Case {
    const char* value;
    std::uint64_t read;
    bool logged;
  } cases[] = {
      {"", 7, false}, {"42", 42, false}, {" 42 ", 42, false}, {"274877906944", 274877906944, false},
      {"0", 7, true}, {"-5", 7, true},   {"12x", 7, true},    {"muito", 7, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    testing::TempInstallation install;
    install.WriteConfigIni(std::string("[INSTALACAO]\r\nLimite=") + c.value + "\r\n");
    EXPECT_EQ(ParametroIniLimite("INSTALACAO", "Limite", 7), c.read);
    // The log names the trimmed value, the file, the section, the key and the default used.
    EXPECT_EQ(testing::LogDoDia().find("-Valor " + Trim(c.value) +
                                       " inválido (Config.ini, INSTALACAO, Limite), usado 7;") !=
                  std::string::npos,
              c.logged);
  }
}

struct stat StatOf(const std::string& path) {
  struct stat info {};
  // stat follows links; a failure is recorded as a test failure, and the zeroed struct is still
  // returned.
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info;
}

// Every name in the folder of Config.ini but the file and its writers' lock file.
std::vector<std::string> LeftBeside() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(PastaExec())) {
    std::string name = entry.path().filename().string();
    if (name != "Config.ini" && name != "Config.ini.lock") names.push_back(name);
  }
  return names;
}

// The file may hold passwords: a new one is private, a rewritten one keeps what the
// administrator gave it.
// Run as root (a `tick` by hand), what is made belongs to the installation's owner, who
// runs the host; as root the test gives the folder and the file to nobody.
TEST(ConfigIni, KeepsModeAndOwnerAndLeavesNoTemporaryFile) {
  testing::TempInstallation install;
  const bool root = ::geteuid() == 0;
  const uid_t owner = root ? 65534 : ::geteuid();  // nobody
  const gid_t group = root ? 65534 : ::getegid();
  // The folder gets the expected owner first, so the check on the new file's owner below compares
  // against it.
  ASSERT_EQ(::chown(PastaExec().c_str(), owner, group), 0);
  ASSERT_TRUE(CriaConfigIniSeAusente("[DADOS]\nProtocol=Local\n"));
  struct stat created = StatOf(CaminhoConfigIni());
  EXPECT_EQ(created.st_mode & 07777, 0600u);
  EXPECT_EQ(created.st_uid, owner);
  EXPECT_TRUE(LeftBeside().empty());

  // Only the file now carries the owner, group and mode 0640, so the rewrites below must keep what
  // the file itself has.
  ASSERT_EQ(::chown(PastaExec().c_str(), ::geteuid(), ::getegid()), 0);
  ASSERT_EQ(::chmod(CaminhoConfigIni().c_str(), 0640), 0);
  ASSERT_EQ(::chown(CaminhoConfigIni().c_str(), owner, group), 0);
  // A set, an added key and a deletion each rewrite the file.
  GravaParametroIni("EXECUCAO", "PastaUsuario", "/home/x");
  EXPECT_EQ(ParametroIni("EXECUCAO", "Criada", "1", true), "1");
  ExcluiChaveIni("EXECUCAO", "PastaUsuario");
  struct stat after = StatOf(CaminhoConfigIni());
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_EQ(after.st_uid, owner);
  EXPECT_EQ(after.st_gid, group);
  EXPECT_EQ(StatOf(CaminhoConfigIni() + ".lock").st_uid, owner) << "the lock is the owner's";
  // Deleting one key must keep the key added before it.
  EXPECT_EQ(ParametroIni("EXECUCAO", "Criada", "", false), "1");
  EXPECT_TRUE(LeftBeside().empty());
}

// The host, `tick` and `init` write the file from processes of their own, each with
// threads: every key any of them wrote is there at the end.
TEST(ConfigIni, WritersOfSeveralProcessesAndThreadsLoseNoKey) {
  testing::TempInstallation install;
  install.WriteConfigIni("[DADOS]\nProtocol=Local\n");
  // This makes 4 × 3 × 8 = 96 distinct keys: odd i are written by GravaParametroIni, and even i
  // are added by ParametroIni with create set.
  constexpr int kProcesses = 4, kThreads = 3, kKeys = 8;
  auto key = [](int process, int thread, int i) {
    return "P" + std::to_string(process) + "T" + std::to_string(thread) + "K" + std::to_string(i);
  };
  ASSERT_TRUE(testing::RunInChildren(kProcesses, [&](int process) {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        for (int i = 0; i < kKeys; ++i) {
          if (i % 2)
            GravaParametroIni("CHAVES", key(process, t, i), "v");
          else
            static_cast<void>(ParametroIni("CHAVES", key(process, t, i), "v", true));
        }
      });
    for (auto& thread : threads) thread.join();
  }));
  for (int p = 0; p < kProcesses; ++p)
    for (int t = 0; t < kThreads; ++t)
      for (int i = 0; i < kKeys; ++i)
        EXPECT_EQ(ParametroIni("CHAVES", key(p, t, i), "missing", false), "v") << key(p, t, i);
  // The key in the file before the writers started must survive all of them.
  EXPECT_EQ(ParametroIni("DADOS", "Protocol", "", false), "Local");
  EXPECT_TRUE(LeftBeside().empty());
}

}  // namespace
}  // namespace velkor
