// Fetching a file to disk: the body lands under the final name only when complete, a stalled
// transfer is cut by the no-progress limit (not a slow one), and plain http or an answer
// that is not 2xx leaves nothing behind.

#include "net/download.h"

#include <gtest/gtest.h>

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
    opcoes_.HttpPermitido = true;
    opcoes_.SemProgresso = 400;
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

  opcoes_.HttpPermitido = false;
  EXPECT_FALSE(Baixa());
  EXPECT_FALSE(BaixaArquivo("ftp://127.0.0.1/Zemor.zip", Destino(), opcoes_));
  EXPECT_EQ(server_.Requisicoes().size(), 1u);  // neither was sent
  EXPECT_NE(testing::LogDoDia().find(
                "-Endereço http não permitido (Config.ini, INSTALACAO, RepositorioHttpPermitido);"),
            std::string::npos);

  opcoes_.HttpPermitido = true;
  EXPECT_THROW(
      static_cast<void>(BaixaArquivo(
          "http://127.0.0.1:" + std::to_string(HttpTestServer::PortaSemServidor()) + "/Z.zip",
          Destino(), opcoes_)),
      std::runtime_error);
  EXPECT_TRUE(Conteudo().empty());
}

}  // namespace
}  // namespace velkor
