// The file rule: daily version checks of the managed executables, install rows for newer
// downloaded or registered versions, and the daily log cleanup, on every machine.

#include <gtest/gtest.h>

#include <filesystem>

#include "arquivo/executaveis.h"
#include "common/folders.h"
#include "task/verificacao_fixture.h"

namespace velkor {
namespace {

namespace fs = std::filesystem;
using testing::VerificacaoTest;
using Parametros = std::vector<std::pair<std::string, std::string>>;

// Adds registered versions in SISTEMA_ARQUIVOS and a reader for the install rows that the file
// rule writes.
class ArquivoTest : public VerificacaoTest {
 protected:
  void Registrada(const std::string& arquivo, const std::string& versao) {
    // A registration is a dotted version string, unlike the comma-separated version given to
    // Executavel.
    install_.Dados().Execute("INSERT INTO SISTEMA_ARQUIVOS (ARQUIVO, VERSAO) VALUES (?, ?)", {arquivo, versao});
  }

  // The install rows written, by file: their VERSAO.
  std::map<std::string, std::string> Instalacoes() {
    // The map is keyed by ARQUIVO, so two install rows for the same file would show as one.
    std::map<std::string, std::string> out;
    Dataset rows = Agendamentos(TComando::cmdArquivoInstalar);
    for (; !rows.Eof(); rows.Next()) {
      auto p = MapaDeParametros(static_cast<std::int32_t>(rows.FieldByName("ID_AGENDAMENTO").AsInteger()));
      out[p["ARQUIVO"]] = p["VERSAO"];
    }
    return out;
  }
};

TEST_F(ArquivoTest, EachExecutableIsCheckedOnceADayAndInstalledWhenANewerVersionWaits) {
  Start(12, 0);
  Executavel(PastaExec() + "Zemor.exe", "1,4,2,17");
  Executavel(PastaExecTempDownload() + "Zemor.exe", "1,4,2,18");
  Executavel(PastaExec() + "VelkorInstall.exe", "2,0,0,0");
  Registrada("VelkorInstall.exe", "2.0.0.1");
  // Installed under its Linux name, without the extension the list gives it.
  Executavel(PastaExec() + "VelkorServiceRDW", "1,0,0,1");
  Registrada("VelkorServiceRDW.exe", "1.0.0.1");

  ASSERT_TRUE(Verifica(TTipoTarefa::ttaArquivo));
  Dataset checks = Agendamentos(TComando::cmdArquivoVerificar);
  // There is one check row per entry of FExecList; the loop expects them in that list's order.
  ASSERT_EQ(checks.RecordCount(), 3u);
  for (const std::string& arquivo : FExecList) {
    EXPECT_EQ(checks.FieldByName("TIPO").AsString(), "tagDiario");
    // Check rows are daily and carry the file with an empty VERSAO.
    EXPECT_EQ(ParametrosDe(static_cast<std::int32_t>(checks.FieldByName("ID_AGENDAMENTO").AsInteger())),
              (Parametros{{"ARQUIVO", arquivo}, {"VERSAO", ""}}));
    checks.Next();
  }
  EXPECT_EQ(Instalacoes(), (std::map<std::string, std::string>{{"Zemor.exe", "14218"},
                                                               {"VelkorInstall.exe", "2001"}}));
  EXPECT_TRUE(NoLog("-Arquivo = VelkorInstall.exe;"));
  EXPECT_TRUE(NoLog("-Versão download = ;")) << "no download of the other executables";
  EXPECT_TRUE(NoLog("-Versão execução = 1001;"));
  EXPECT_TRUE(NoLog("-Instalação não necessária para o arquivo = VelkorServiceRDW.exe;"));
  // The rule writes one log cleanup row per run.
  EXPECT_EQ(Conta(TComando::cmdArquivoLimparLog), 1u);

  // A second run on the same day writes no new rows: the counts stay at 3 and 2.
  ASSERT_TRUE(Verifica(TTipoTarefa::ttaArquivo));
  EXPECT_EQ(Conta(TComando::cmdArquivoVerificar), 3u);
  EXPECT_EQ(Conta(TComando::cmdArquivoInstalar), 2u);

  AgendamentosDeOntem();
  // After AgendamentosDeOntem the run writes a full new set, doubling both counts.
  ASSERT_TRUE(Verifica(TTipoTarefa::ttaArquivo));
  EXPECT_EQ(Conta(TComando::cmdArquivoVerificar), 6u);
  EXPECT_EQ(Conta(TComando::cmdArquivoInstalar), 4u);
}

TEST_F(ArquivoTest, TheVersionToInstallIsTheHighestOfDownloadAndRegistration) {
  Start(12, 0);
  struct Case {
    const char* why;
    const char* execucao;  // nullptr: no such file
    const char* download;
    const char* registro;
    const char* instala;  // nullptr: no install row
  } cases[] = {
      {"newer download", "1,4,2,17", "1,4,2,18", nullptr, "14218"},
      {"newer registration", "2,0,0,0", nullptr, "2.0.0.1", "2001"},
      {"missing executable counts as 0", nullptr, nullptr, "0.0.0.1", "0001"},
      {"download above registration", "1,0,0,1", "1,0,0,5", "1.0.0.3", "1005"},
      {"registration above download", "1,0,0,1", "1,0,0,2", "1.0.0.9", "1009"},
      {"running the newest", "1,0,0,9", "1,0,0,2", "1.0.0.9", nullptr},
      {"registration that is no number", "1,0,0,1", nullptr, "versão", nullptr},
      // Dotted versions go part by part: 1.4.10.0 is newer than 1.4.9.99 (14100 < 14999).
      {"parts, not digits", "1,4,10,0", "1,4,9,99", nullptr, nullptr},
      {"a newer minor with fewer digits", "1,2,10,7", nullptr, "1.3.0.0", "1300"},
      {"registration with fewer parts", "1,3,0,0", nullptr, "1.3", nullptr},
      // A registration of plain digits is compared with the executable's digits.
      {"registration of plain digits", "1,4,10,0", nullptr, "14999", "14999"},
      {"twenty digits", "65535,65535,65535,65534", "65535,65535,65535,65535", nullptr,
       "65535655356553565535"},
  };
  // The rows, registrations and both Zemor.exe copies are cleared for each case, so only that
  // case's inputs are present.
  for (const Case& c : cases) {
    install_.Dados().Execute("DELETE FROM TAREFA_AGENDAMENTO");
    install_.Dados().Execute("DELETE FROM SISTEMA_ARQUIVOS");
    // fs::remove on a file that does not exist just returns false, so the first case needs no
    // guard.
    fs::remove(PastaExec() + "Zemor.exe");
    fs::remove(PastaExecTempDownload() + "Zemor.exe");
    if (c.execucao) Executavel(PastaExec() + "Zemor.exe", c.execucao);
    if (c.download) Executavel(PastaExecTempDownload() + "Zemor.exe", c.download);
    if (c.registro) Registrada("Zemor.exe", c.registro);
    // The last case joins four five-digit parts, 65535 each, into a twenty-digit version.
    ASSERT_TRUE(Verifica(TTipoTarefa::ttaArquivo)) << c.why;
    auto instalacoes = Instalacoes();
    if (c.instala)
      EXPECT_EQ(instalacoes, (std::map<std::string, std::string>{{"Zemor.exe", c.instala}})) << c.why;
    else
      EXPECT_TRUE(instalacoes.empty()) << c.why;
  }
}

}  // namespace
}  // namespace velkor
