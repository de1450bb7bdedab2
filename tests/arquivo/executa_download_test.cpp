// The download operation: the methods tried by DownloadModo, the package fetched over HTTP
// into the download folder (an earlier one kept as ".old"), and the installation row it
// leaves; refusals leave neither file nor row.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "arquivo/data_arquivo.h"
#include "common/folders.h"
#include "support/http_server.h"
#include "task/execucao.h"
#include "task/verificacao_fixture.h"

namespace velkor {
namespace {

using testing::HttpTestServer;
using testing::RespostaDeTeste;

constexpr const char* kPacote = "PK\x03\x04 pacote do Zemor";

class ExecutaDownloadTest : public testing::VerificacaoTest {
 protected:
  void Configura(const std::string& extra) {
    install_.WriteConfigIni("[INSTALACAO]\nRepositorioUrl=" + repositorio_.Url() +
                            "/exec\nDownloadSemProgressoMs=2000\n" + extra);
  }
  void SetUp() override {
    Configura("RepositorioHttpPermitido=1\n");
    repositorio_.Responde(RespostaDeTeste{200, "", kPacote, "application/zip"});
    Start(10, 0);
  }

  bool Baixa(const std::string& arquivo, const std::string& url,
             const ModosDeDownload& modos = {}) {
    return TDataArquivo(install_.Session(), AgendaDoServicoArquivo(*tarefa_))
        .ComandoExecutaDownloadArquivo(arquivo, url, modos);
  }

  std::string Pacote() { return PastaExecTempDownload() + "Zemor.zip"; }

  std::map<std::string, std::string> Instalacao() {
    Dataset row = Agendamentos(TComando::cmdArquivoInstalar);
    if (row.IsEmpty()) return {};
    return MapaDeParametros(
        static_cast<std::int32_t>(row.FieldByName("ID_AGENDAMENTO").AsInteger()));
  }

  HttpTestServer repositorio_;
};

TEST_F(ExecutaDownloadTest, FetchesThePackageKeepsTheEarlierOneAndSchedulesTheInstallation) {
  std::filesystem::create_directories(PastaExecTempDownload());
  testing::WriteFileBytes(Pacote(), "anterior");
  ASSERT_TRUE(Baixa("Zemor.exe", repositorio_.Url() + "/v2/Zemor.zip"));
  EXPECT_EQ(repositorio_.Ultima().Caminho, "/v2/Zemor.zip");
  EXPECT_EQ(testing::ReadFileBytes(Pacote()), kPacote);
  EXPECT_EQ(testing::ReadFileBytes(Pacote() + ".old"), "anterior");
  EXPECT_EQ(Instalacao(),
            (std::map<std::string, std::string>{{"ARQUIVO", "Zemor.exe"}, {"VERSAO", ""}}));
  // DownloadModo 0: the share is tried first and is not available here.
  EXPECT_TRUE(NoLog("-Download pela rede ainda não disponível;"));
}

TEST_F(ExecutaDownloadTest, WithoutAnAddressThePackageComesFromTheRepository) {
  ASSERT_TRUE(Baixa("Zemor.exe", "", {TDownloadModo::DowModHTTP}));
  EXPECT_EQ(repositorio_.Ultima().Caminho, "/exec/Zemor.zip");
  EXPECT_FALSE(NoLog("-Download pela rede"));
}

TEST_F(ExecutaDownloadTest, RefusalsLeaveNeitherPackageNorRow) {
  struct Case {
    const char* nome;
    std::string arquivo, caminho, config, modo, linha;
  } cases[] = {
      {"plain http not allowed", "Zemor.exe", repositorio_.Url() + "/Zemor.zip", "", "0",
       "-Endereço http não permitido (Config.ini, INSTALACAO, RepositorioHttpPermitido);"},
      {"not found", "Zemor.exe", repositorio_.Url() + "/404", "RepositorioHttpPermitido=1\n", "0",
       "-Retorno = 404;"},
      {"share only", "Zemor.exe", repositorio_.Url() + "/Zemor.zip", "RepositorioHttpPermitido=1\n",
       "1", "-Download pela rede ainda não disponível;"},
      {"browser only", "Zemor.exe", repositorio_.Url() + "/Zemor.zip",
       "RepositorioHttpPermitido=1\n", "3", "-Download pelo navegador ainda não disponível;"},
      {"a path in the name", "../Zemor.exe", repositorio_.Url() + "/Zemor.zip",
       "RepositorioHttpPermitido=1\n", "2", "-Nome de arquivo recusado = ../Zemor.exe;"},
  };
  repositorio_.Responde([](const testing::RequisicaoRecebida& req) {
    return req.Caminho == "/404" ? RespostaDeTeste{404, "", "", "text/plain"}
                                 : RespostaDeTeste{200, "", kPacote, "application/zip"};
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nome);
    Configura(c.config);
    Parametro("DownloadModo", c.modo);
    marca_ = Log().size();  // each case's own lines
    EXPECT_FALSE(Baixa(c.arquivo, c.caminho));
    EXPECT_TRUE(NoLog(c.linha));
    EXPECT_FALSE(std::filesystem::exists(Pacote()));
  }
  EXPECT_EQ(Conta(TComando::cmdArquivoInstalar), 0u);
}

}  // namespace
}  // namespace velkor
