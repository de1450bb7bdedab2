// Fetching a file to disk: the body lands under the final name only when complete, a stalled
// transfer is cut by the no-progress limit (not a slow one), and plain http, an answer
// that is not 2xx or a body over the size limit or the disk's free space leaves nothing
// behind; the address is logged without credentials; which addresses lie below a repository.

#include "net/download.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>

#include "support/http_server.h"
#include "support/temp_dir.h"
#include "support/todays_log.h"

namespace velkor {
namespace {

using namespace std::chrono_literals;
using testing::HttpTestServer;
using testing::RespostaDeTeste;

class DownloadTest : public ::testing::Test {
 protected:
  std::string Pasta() const { return install_.ExecDir() + "Temp/Download/"; }
  std::string Destino() const { return Pasta() + "Zemor.zip"; }

  // The names in the download folder afterwards.
  std::set<std::string> Conteudo() const {
    std::set<std::string> nomes;
    for (const auto& entrada : std::filesystem::directory_iterator(Pasta()))
      nomes.insert(entrada.path().filename().string());
    return nomes;
  }

  bool Baixa(const std::string& caminho = "/Zemor.zip") {
    return BaixaArquivo(server_.Url() + caminho, Destino(), opcoes_);
  }

  static std::string Corpo(std::size_t tamanho) {
    std::string corpo(tamanho, '\0');
    for (std::size_t i = 0; i < tamanho; ++i) corpo[i] = static_cast<char>(i * 31 + i / 977);
    return corpo;
  }

  void SetUp() override {
    std::filesystem::create_directories(Pasta());
    opcoes_.httpPermitido = true;
    opcoes_.semProgresso = 400;
  }

  testing::TempInstallation install_;
  HttpTestServer server_;
  OpcoesDownload opcoes_;
};

TEST_F(DownloadTest, ACompleteBodyReplacesTheFileUnderItsFinalNameOnly) {
  const std::string corpo = Corpo(3 * 1024 * 1024 + 17);
  testing::WriteFileBytes(Destino(), "anterior");
  RespostaDeTeste resposta{200, "", corpo, "application/zip"};
  server_.Responde(resposta);
  ASSERT_TRUE(Baixa());
  EXPECT_EQ(testing::ReadFileBytes(Destino()), corpo);
  EXPECT_EQ(Conteudo(), (std::set<std::string>{"Zemor.zip"}));
  EXPECT_EQ(server_.Ultima().Caminho, "/Zemor.zip");
  EXPECT_NE(testing::LogDoDia().find("-Recebido 100% ("), std::string::npos);
}

TEST_F(DownloadTest, ATransferIsCutOnlyWhenNoByteArrivesForTheLimit) {
  // Slow but steady: 30 bytes 40 ms apart take three times the limit in all.
  RespostaDeTeste gotejando{200, "", Corpo(30), "application/zip"};
  gotejando.Gotejamento = 40ms;
  server_.Responde(gotejando);
  ASSERT_TRUE(Baixa());
  EXPECT_EQ(testing::ReadFileBytes(Destino()), Corpo(30));
  std::filesystem::remove(Destino());

  // Stalled after 1000 of 64 KiB (the server serves one connection at a time: last case).
  RespostaDeTeste parado{200, "", Corpo(64 * 1024), "application/zip"};
  parado.PausaApos = 1000;
  parado.Pausa = 2000ms;
  server_.Responde(parado);
  EXPECT_FALSE(Baixa());
  EXPECT_TRUE(Conteudo().empty());
  EXPECT_NE(testing::LogDoDia().find("-Tempo de espera esgotado;"), std::string::npos);
}

TEST_F(DownloadTest, RefusedAddressesAndFailedAnswersLeaveNoFile) {
  server_.Responde(RespostaDeTeste{404, "", "não existe", "text/plain"});
  EXPECT_FALSE(Baixa("/Falta.zip"));
  EXPECT_EQ(server_.Requisicoes().size(), 1u);

  opcoes_.httpPermitido = false;
  EXPECT_FALSE(Baixa());
  EXPECT_FALSE(BaixaArquivo("ftp://127.0.0.1/Zemor.zip", Destino(), opcoes_));
  EXPECT_EQ(server_.Requisicoes().size(), 1u);  // neither was sent
  EXPECT_NE(testing::LogDoDia().find(
                "-Endereço http não permitido (Config.ini, INSTALACAO, RepositorioHttpPermitido);"),
            std::string::npos);

  opcoes_.httpPermitido = true;
  EXPECT_THROW(
      static_cast<void>(BaixaArquivo(
          "http://127.0.0.1:" + std::to_string(HttpTestServer::PortaSemServidor()) + "/Z.zip",
          Destino(), opcoes_)),
      std::runtime_error);
  EXPECT_TRUE(Conteudo().empty());
}

TEST_F(DownloadTest, ABodyOverTheSizeLimitIsCutAnnouncedOrNot) {
  opcoes_.tamanhoMaximo = 100000;
  opcoes_.ondeTamanhoMaximo = "(limite de teste)";
  struct Case {
    const char* nome;
    std::size_t tamanho;
    bool semTamanho, baixado;
  } cases[] = {
      {"announced, at the limit", 100000, false, true},
      {"announced, one byte over", 100001, false, false},
      {"unannounced, at the limit", 100000, true, true},
      {"unannounced, far over", 3 * 1024 * 1024, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nome);
    std::filesystem::remove(Destino());
    RespostaDeTeste resposta{200, "", Corpo(c.tamanho), "application/zip"};
    resposta.SemTamanho = c.semTamanho;
    server_.Responde(resposta);
    const std::size_t marca = testing::LogDoDia().size();
    EXPECT_EQ(Baixa(), c.baixado);
    EXPECT_EQ(Conteudo(), c.baixado ? std::set<std::string>{"Zemor.zip"} : std::set<std::string>{});
    EXPECT_EQ(
        testing::LogDoDia().substr(marca).find(
            "-Arquivo maior que o máximo de 100000 bytes (limite de teste);") != std::string::npos,
        !c.baixado);
  }
}

TEST_F(DownloadTest, ABodyThatWouldLeaveTheDiskBelowTheMarginIsRefused) {
  opcoes_.margemLivre = std::uint64_t{1} << 62;  // more than any disk here holds
  for (bool semTamanho : {false, true}) {
    RespostaDeTeste resposta{200, "", Corpo(1000), "application/zip"};
    resposta.SemTamanho = semTamanho;
    server_.Responde(resposta);
    EXPECT_FALSE(Baixa());
    EXPECT_TRUE(Conteudo().empty());
  }
  EXPECT_NE(testing::LogDoDia().find("-Espaço livre insuficiente no destino: "), std::string::npos);
}

TEST_F(DownloadTest, TheAddressIsLoggedWithoutUserPasswordOrQueryValues) {
  server_.Responde(RespostaDeTeste{200, "", Corpo(10), "application/zip"});
  const std::string url = "http://maria:senha-secreta@" + server_.Url().substr(7) +
                          "/Zemor.zip?token=token-secreto&canal=beta";
  ASSERT_TRUE(BaixaArquivo(url, Destino(), opcoes_));
  EXPECT_EQ(server_.Ultima().Cabecalho("Authorization"), "Basic bWFyaWE6c2VuaGEtc2VjcmV0YQ==");
  const std::string log = testing::LogDoDia();
  EXPECT_EQ(log.find("secret"), std::string::npos) << log;
  EXPECT_NE(log.find("-URL = " + server_.Url() + "/Zemor.zip?token=***&canal=***;"),
            std::string::npos)
      << log;
}

TEST(EnderecoSob, OnlyAddressesBelowTheBasesPathOnItsOwnSite) {
  const std::string base = "https://repo.example:8443/pacotes";
  struct Case {
    std::string url;
    bool sob;
  } cases[] = {
      {"https://repo.example:8443/pacotes/Zemor.zip", true},
      {"https://REPO.example:8443/pacotes/v2/Zemor.zip?x=1", true},
      {"https://user:senha@repo.example:8443/pacotes/Zemor.zip", true},
      {"https://repo.example:8443/pacotes", false},
      {"https://repo.example:8443/pacotesX/Zemor.zip", false},
      {"https://repo.example:8443/outros/Zemor.zip", false},
      {"https://repo.example:8443/pacotes/../outros/Zemor.zip", false},
      {"https://repo.example:8443/pacotes/./Zemor.zip", false},
      {"https://repo.example:8443/pacotes/%2E%2E/outros/Zemor.zip", false},
      {"https://repo.example:8443/pacotes/..%2foutros/Zemor.zip", false},
      {"https://repo.example:8443/pacotes/..%5coutros/Zemor.zip", false},
      {"https://repo.example:8443/pacotes\\..\\outros/Zemor.zip", false},
      {"https://repo.example/pacotes/Zemor.zip", false},
      {"http://repo.example:8443/pacotes/Zemor.zip", false},
      {"https://repo.example.evil:8443/pacotes/Zemor.zip", false},
      {"https://repo.example:8443@evil.example/pacotes/Zemor.zip", false},
      {"https://evil.example/?https://repo.example:8443/pacotes/Zemor.zip", false},
      {"/pacotes/Zemor.zip", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(EnderecoSob(c.url, base), c.sob) << c.url;
  EXPECT_TRUE(EnderecoSob("https://repo.example/Zemor.zip", "https://repo.example/"));
  EXPECT_TRUE(EnderecoSob("https://repo.example:443/a/Zemor.zip", "https://repo.example/a/"));
}

}  // namespace
}  // namespace velkor
