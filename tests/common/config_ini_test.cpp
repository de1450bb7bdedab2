#include "common/config_ini.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/utf8.h"
#include "support/temp_dir.h"
#include "support/todays_log.h"

namespace velkor {
namespace {

using testing::ReadFileBytes;

TEST(ConfigIni, MissingFileGivesTheDefaultAndIsNeverCreated) {
  testing::TempInstallation install;
  EXPECT_EQ(ParametroIni("EXECUCAO", "PastaUsuario", "padrão", true), "padrão");
  GravaParametroIni("EXECUCAO", "PastaUsuario", "x");
  EXPECT_FALSE(std::filesystem::exists(CaminhoConfigIni()));
}

TEST(ConfigIni, MissingKeyIsAddedWithTheDefaultOnlyWhenAsked) {
  testing::TempInstallation install;
  install.WriteConfigIni("[DADOS]\r\nProtocol=Local\r\n");
  EXPECT_EQ(ParametroIni("EXECUCAO", "SemCriar", "1", false), "1");
  EXPECT_EQ(ParametroIni("EXECUCAO", "Criada", "7", true), "7");
  std::string content = ReadFileBytes(CaminhoConfigIni());
  EXPECT_EQ(content.find("SemCriar"), std::string::npos);
  EXPECT_NE(content.find("Criada"), std::string::npos);
  EXPECT_NE(content.find("Protocol"), std::string::npos) << "existing keys are kept";
  EXPECT_EQ(ParametroIni("EXECUCAO", "Criada", "outro", true), "7");
}

TEST(ConfigIni, SectionsAndKeysIgnoreCase) {
  testing::TempInstallation install;
  install.WriteConfigIni("[Backup]\nTempoVerificacao=120\n");
  EXPECT_EQ(ParametroIni("BACKUP", "tempoverificacao", "3600", true), "120");
  GravaParametroIni("backup", "TEMPOVERIFICACAO", "60");
  EXPECT_EQ(ParametroIni("Backup", "TempoVerificacao", "3600", false), "60");
}

TEST(ConfigIni, ValuesKeepAccentsFromWindowsAndUtf8Files) {
  testing::TempInstallation install;
  install.WriteConfigIni("[EXECUCAO]\nPastaUsuario=/home/jos\xE9\n");  // Windows-1252
  EXPECT_EQ(ParametroIni("EXECUCAO", "PastaUsuario", "", false), "/home/josé");
  GravaParametroIni("EXECUCAO", "Outra", "ação; 'x' %_");
  EXPECT_EQ(ParametroIni("EXECUCAO", "Outra", "", false), "ação; 'x' %_");
  EXPECT_EQ(ParametroIni("EXECUCAO", "PastaUsuario", "", false), "/home/josé");
}

TEST(ConfigIni, CreatesTheFileOnlyOnce) {
  testing::TempInstallation install;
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
    EXPECT_EQ(testing::LogDoDia().find("-Valor " + Trim(c.value) +
                                       " inválido (Config.ini, INSTALACAO, Limite), usado 7;") !=
                  std::string::npos,
              c.logged);
  }
}

}  // namespace
}  // namespace velkor
