// The download operation: the methods tried by DownloadModo, the package fetched over HTTP
// into the download folder (an earlier one kept as ".old"), the executable copied from the
// central's share (a temporary folder here), the browser refused without a desktop session,
// the package installed at once or, when it cannot be, the installation row it leaves;
// refusals leave neither file nor row.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "arquivo/data_arquivo.h"
#include "common/folders.h"
#include "support/http_server.h"
#include "support/programa_de_teste.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "task/execucao.h"
#include "task/verificacao_fixture.h"

namespace velkor {
namespace {

using testing::HttpTestServer;
using testing::RespostaDeTeste;
using testing::ScopedEnv;

constexpr const char* kPacote = "PK\x03\x04 pacote do Zemor";

class ExecutaDownloadTest : public testing::VerificacaoTest {
 protected:
  void Configura(const std::string& extra) {
    install_.WriteConfigIni("[INSTALACAO]\nRepositorioUrl=" + repositorio_.Url() +
                            "/exec\nDownloadSemProgressoMs=2000\nCompartilhamentoExec=" +
                            compartilhamento_.Path() + "mnt/{HOST}/Exec/\n" + extra);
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

  // Another machine registered as the central, with the highest identifier so it wins.
  void Central(const std::string& nome, const std::string& ipv4) {
    static int id = 1000;
    ++id;
    install_.Dados().Execute(
        "INSERT INTO CONFIG_EQUIPAMENTO_PC (ID_CONFIGEQUIP, SERVIDOR, PC_NOME, PC_CODIGO, PC_IPV4) "
        "VALUES (?, 1, ?, ?, ?)",
        {id, nome, "C" + std::to_string(id), ipv4});
  }
  // The central's executable as its share shows it under the host name.
  std::string NoCompartilhamento(const std::string& host) {
    return compartilhamento_.Path() + "mnt/" + host + "/Exec/Zemor.exe";
  }

  testing::TempDir compartilhamento_;
  HttpTestServer repositorio_;
};

TEST_F(ExecutaDownloadTest, FetchesThePackageKeepsTheEarlierOneAndLeavesWhatDoesNotInstall) {
  std::filesystem::create_directories(PastaExecTempDownload());
  testing::WriteFileBytes(Pacote(), "anterior");
  ASSERT_TRUE(Baixa("Zemor.exe", repositorio_.Url() + "/v2/Zemor.zip"));
  EXPECT_EQ(repositorio_.Ultima().Caminho, "/v2/Zemor.zip");
  EXPECT_EQ(testing::ReadFileBytes(Pacote()), kPacote);
  EXPECT_EQ(testing::ReadFileBytes(Pacote() + ".old"), "anterior");
  EXPECT_EQ(Instalacao(),
            (std::map<std::string, std::string>{{"ARQUIVO", "Zemor.exe"}, {"VERSAO", ""}}));
  // DownloadModo 0: the share is tried first; this machine holds the database, so it is the
  // central itself.
  EXPECT_TRUE(NoLog("-Equipamento central;"));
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
       "1", "-Equipamento central;"},
      {"browser only", "Zemor.exe", repositorio_.Url() + "/Zemor.zip",
       "RepositorioHttpPermitido=1\n", "3",
       "-Sem sessão gráfica (DISPLAY, WAYLAND_DISPLAY), navegador não disponível;"},
      {"a path in the name", "../Zemor.exe", repositorio_.Url() + "/Zemor.zip",
       "RepositorioHttpPermitido=1\n", "2", "-Nome de arquivo recusado = ../Zemor.exe;"},
  };
  repositorio_.Responde([](const testing::RequisicaoRecebida& req) {
    return req.Caminho == "/404" ? RespostaDeTeste{404, "", "", "text/plain"}
                                 : RespostaDeTeste{200, "", kPacote, "application/zip"};
  });
  ScopedEnv semX("DISPLAY", nullptr), semWayland("WAYLAND_DISPLAY", nullptr);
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

TEST_F(ExecutaDownloadTest, TheShareIsFoundByNameThenByAddressAndNeverLeftBehind) {
  struct Case {
    const char* nome;
    std::string host, ipv4, arquivoEm;  // arquivoEm: where the central's file lies, "" none
    bool baixado;
    std::string linha;
  } cases[] = {
      {"by name", "PC-CENTRAL", "10.1.2.3", NoCompartilhamento("PC-CENTRAL"), true,
       "-Origem = " + NoCompartilhamento("PC-CENTRAL") + ";"},
      {"by address when the name's folder is missing", "PC-CENTRAL", "10.1.2.3",
       NoCompartilhamento("10.1.2.3"), true,
       "-Pasta compartilhada não montada = " + compartilhamento_.Path() + "mnt/PC-CENTRAL/Exec/;"},
      {"not mounted", "PC-CENTRAL", "10.1.2.3", "", false,
       "-Arquivo para download não encontrado (Config.ini, INSTALACAO, CompartilhamentoExec);"},
      {"a name that climbs", "../fora", "", compartilhamento_.Path() + "fora/Exec/Zemor.exe", false,
       "-Pasta compartilhada não montada = " + compartilhamento_.Path() + "mnt/..-fora/Exec/;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nome);
    std::filesystem::remove_all(PastaExecTempDownload());
    Central(c.host, c.ipv4);
    if (!c.arquivoEm.empty()) testing::WriteFileBytes(c.arquivoEm, "executável da central");
    marca_ = Log().size();
    EXPECT_EQ(Baixa("Zemor.exe", "", {TDownloadModo::DowModRede}), c.baixado);
    EXPECT_TRUE(NoLog(c.linha)) << LogDesde();
    const std::string copia = PastaExecTempDownload() + "Zemor.exe";
    EXPECT_EQ(std::filesystem::exists(copia), c.baixado);
    if (c.baixado) {
      EXPECT_EQ(testing::ReadFileBytes(copia), "executável da central");
      testing::WriteFileBytes(copia, "alterado aqui");
      EXPECT_EQ(testing::ReadFileBytes(c.arquivoEm), "executável da central")
          << "the central's own file stays as it was";
      EXPECT_FALSE(std::filesystem::exists(copia + ".parcial"));
    }
    if (!c.arquivoEm.empty())
      std::filesystem::remove_all(std::filesystem::path(c.arquivoEm).parent_path().parent_path());
  }
  EXPECT_EQ(Conta(TComando::cmdArquivoInstalar), 2u) << "one row per copied file";
}

TEST_F(ExecutaDownloadTest, WithoutTheCentralsShareDownloadModoZeroFetchesOverHttp) {
  Central("PC-CENTRAL", "10.1.2.3");
  ASSERT_TRUE(Baixa("Zemor.exe", repositorio_.Url() + "/Zemor.zip"));
  EXPECT_TRUE(
      NoLog("-Arquivo para download não encontrado (Config.ini, INSTALACAO, "
            "CompartilhamentoExec);"));
  EXPECT_EQ(testing::ReadFileBytes(Pacote()), kPacote);
}

TEST_F(ExecutaDownloadTest, WithADisplayTheBrowserFailsCleanlyWithoutOpenerOrWebAddress) {
  if (std::filesystem::exists("/usr/bin/xdg-open")) GTEST_SKIP() << "xdg-open is installed";
  testing::TempDir home;
  std::filesystem::create_directories(home.Path() + "Downloads");
  ScopedEnv display("DISPLAY", ":97"), casa("HOME", home.Path());
  struct Case {
    std::string caminho, linha;
  } cases[] = {
      {repositorio_.Url() + "/Zemor.zip", "-Navegador não aberto = /usr/bin/xdg-open ("},
      {"file:///etc/passwd", "-Endereço recusado para o navegador = file:///etc/passwd;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caminho);
    marca_ = Log().size();
    EXPECT_FALSE(Baixa("Zemor.exe", c.caminho, {TDownloadModo::DowModNavegador}));
    EXPECT_TRUE(NoLog(c.linha)) << LogDesde();
    EXPECT_FALSE(std::filesystem::exists(PastaExecTempDownload() + "Zemor.zip"));
  }
}

// A package the user already fetched with the browser is brought into the download folder
// and installed; no browser is opened for it.
TEST_F(ExecutaDownloadTest, ThePackageAlreadyInTheUsersDownloadsIsInstalled) {
  testing::TempDir home, conteudo;
  ScopedEnv display("DISPLAY", ":97"), casa("HOME", home.Path());
  testing::BuildTestProgram(PastaExec() + "Zemor.exe", "1.0.0.0");
  testing::BuildTestProgram(conteudo / "Zemor.exe", "2.0.0.0");
  const std::string zip = "cd '" + conteudo.Path() + "' && mkdir -p '" + home.Path() +
                          "Downloads' && zip -q '" + home.Path() + "Downloads/Zemor%201.zip' Zemor.exe";
  ASSERT_EQ(testing::RunShell(zip), 0);
  ASSERT_TRUE(Baixa("Zemor.exe", "https://repositorio.example/pacotes/Zemor%25201.zip",
                    {TDownloadModo::DowModNavegador}));
  EXPECT_TRUE(NoLog("-Arquivo download anterior existente = " + home.Path() +
                    "Downloads/Zemor%201.zip;"));
  EXPECT_TRUE(NoLog("-Arquivo instalado;"));
  EXPECT_EQ(testing::ReadFileBytes(PastaExec() + "Zemor.exe"),
            testing::ReadFileBytes(conteudo / "Zemor.exe"));
  EXPECT_EQ(Conta(TComando::cmdArquivoInstalar), 0u);
  EXPECT_TRUE(repositorio_.Requisicoes().empty());
}

}  // namespace
}  // namespace velkor
