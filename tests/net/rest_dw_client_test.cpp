// An event call with a file's bytes, against a real server on 127.0.0.1: the body, made
// while it is sent, is byte for byte the JSON text a JSON writer prints for the parameters
// with the file's Base64 added as their last member (what the central server has always
// been sent), at every size around the Base64 groups and the blocks a reader or a buffer
// would take.

#include "net/rest_dw_client.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "common/base64.h"
#include "common/json_texto.h"
#include "common/unique_fd.h"
#include "support/http_server.h"
#include "support/temp_dir.h"

namespace velkor {
namespace {

using testing::HttpTestServer;
using testing::ReadFileBytes;
using testing::WriteFileBytes;

std::string BytesAleatorios(std::size_t tamanho, std::uint64_t semente) {
  std::mt19937_64 random(semente);
  std::string bytes(tamanho, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

class RestDwClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.Responde({200, "", R"({"Result":true})"});
    cliente_.Host = "127.0.0.1";
    cliente_.Porta = server_.Porta();
  }

  // The call with the file's bytes as "Arquivo"; the body the server read.
  std::string Corpo(const nlohmann::ordered_json& parametros, const std::string& arquivo) {
    UniqueFd fd(::open(arquivo.c_str(), O_RDONLY | O_CLOEXEC));
    EXPECT_TRUE(fd);
    const BlocoDeArquivo bloco{"Arquivo", fd.get(), ReadFileBytes(arquivo).size(), arquivo};
    const RetornoEvento retorno = ChamaEvento(cliente_, "Grupo", "Evento", parametros, &bloco);
    EXPECT_TRUE(retorno.Enviado && retorno.Erro.empty()) << retorno.Erro;
    EXPECT_TRUE(ResultVerdadeiro(retorno.Parametros));
    const testing::RequisicaoRecebida req = server_.Ultima();
    EXPECT_EQ(req.Caminho, "/Grupo/Evento");
    EXPECT_EQ(req.Cabecalho("Content-Length"), std::to_string(req.Corpo.size()));
    EXPECT_FALSE(req.TemCabecalho("Transfer-Encoding"));
    return req.Corpo;
  }

  testing::TempInstallation install_;  // the log's folder
  testing::TempDir dir_;
  HttpTestServer server_;
  RestDWCliente cliente_;
};

TEST_F(RestDwClientTest, AFileGoesAsTheJsonTextWithItsBase64AsTheLastMember) {
  nlohmann::ordered_json parametros;
  parametros["CNPJ"] = "12.345.678/0001-90";
  parametros["Parte"] = 3;
  parametros["Nome"] = "Pão \"de\" queijo\\ção\t/";
  parametros["Vazio"] = "";
  parametros["Zero"] = 0;
  const std::size_t tamanhos[] = {0,      1,      2,      3,      4,      5,
                                  65535,  65536,  65537,  196607, 196608, 196609,
                                  393215, 393216, 393217, 524288, 524289, (3 << 20) + 2};
  for (const std::size_t tamanho : tamanhos) {
    SCOPED_TRACE(tamanho);
    const std::string bytes = BytesAleatorios(tamanho, tamanho);
    WriteFileBytes(dir_ / "volume", bytes);
    nlohmann::ordered_json inteiro = parametros;
    inteiro["Arquivo"] = Base64Encode(bytes);
    EXPECT_TRUE(Corpo(parametros, dir_ / "volume") == TextoJson(inteiro));
  }
  // No parameters but the file: no comma before it.
  WriteFileBytes(dir_ / "volume", "abc");
  EXPECT_EQ(Corpo(nlohmann::ordered_json::object(), dir_ / "volume"), R"({"Arquivo":"YWJj"})");
}

}  // namespace
}  // namespace velkor
