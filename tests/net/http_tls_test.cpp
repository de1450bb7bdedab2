// HTTPS with a client certificate given from memory and a CA file of our choice, against a
// real server that requires a certificate of its own CA: what it accepts, and every way
// the handshake is refused, without the certificate's password ever in an error.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "net/http.h"
#include "support/https_server.h"
#include "support/pki_de_teste.h"

namespace velkor {
namespace {

using testing::HttpsTestServer;
using testing::RespostaDeTeste;
using testing::TestPki;

class HttpTlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(servidor_.Available()) << servidor_.Error();
    servidor_.Responde(RespostaDeTeste{200, "", "<ok/>", "application/soap+xml"});
  }

  ClienteHttp Cliente(TestPki::Cliente cliente) const {
    ClienteHttp http;
    http.ConnectTimeout = 5000;
    http.ReadTimeout = 5000;
    http.CadeiaCA = pki_.CaFile();
    http.CertificadoPkcs12 = pki_.Pkcs12(cliente);
    http.SenhaCertificado = TestPki::kSenha;
    return http;
  }

  TestPki pki_;
  HttpsTestServer servidor_{pki_, true};
};

TEST_F(HttpTlsTest, TheClientCertificateFromMemoryOpensTheServer) {
  const RespostaHttp resposta = EnviaRequisicaoHttp(Cliente(TestPki::Cliente::Valido),
                                                    servidor_.Url() + "/ws", THttpMethod::hmPost,
                                                    "<pedido/>");
  EXPECT_EQ(resposta.Codigo, 200);
  EXPECT_EQ(resposta.Corpo, "<ok/>");
  ASSERT_EQ(servidor_.Requisicoes().size(), 1u);
  EXPECT_EQ(servidor_.Requisicoes()[0].Corpo, "<pedido/>");
  EXPECT_EQ(servidor_.Clientes()[0], TestPki::NomeComum(TestPki::Cliente::Valido));
}

TEST_F(HttpTlsTest, EveryRefusedHandshakeRaisesWithoutThePassword) {
  struct Case {
    const char* nome;
    ClienteHttp cliente;
  };
  Case cases[] = {
      {"no client certificate", Cliente(TestPki::Cliente::Valido)},
      {"a certificate of another CA", Cliente(TestPki::Cliente::OutraAC)},
      {"an expired certificate", Cliente(TestPki::Cliente::Expirado)},
      {"a wrong password", Cliente(TestPki::Cliente::Valido)},
      {"a server the system's store does not trust", Cliente(TestPki::Cliente::Valido)},
      {"a CA file that is not there", Cliente(TestPki::Cliente::Valido)},
  };
  cases[0].cliente.CertificadoPkcs12.clear();
  cases[3].cliente.SenhaCertificado = "senha-errada";
  cases[4].cliente.CadeiaCA.clear();
  cases[5].cliente.CadeiaCA = "/nao/existe/ca.pem";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nome);
    try {
      EnviaRequisicaoHttp(c.cliente, servidor_.Url() + "/ws", THttpMethod::hmPost, "<pedido/>");
      ADD_FAILURE() << "the request went through";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()).find(TestPki::kSenha), std::string::npos) << e.what();
      EXPECT_EQ(std::string(e.what()).find("senha-errada"), std::string::npos) << e.what();
    }
  }
  EXPECT_TRUE(servidor_.Requisicoes().empty());
}

TEST_F(HttpTlsTest, AnAnswerLongerThanTheClientTakesIsRefused) {
  ClienteHttp cliente = Cliente(TestPki::Cliente::Valido);
  cliente.TamanhoMaximoResposta = 4;
  EXPECT_THROW(
      {
        try {
          EnviaRequisicaoHttp(cliente, servidor_.Url() + "/ws", THttpMethod::hmPost, "x");
        } catch (const std::runtime_error& e) {
          EXPECT_NE(std::string(e.what()).find("Resposta maior que 4 bytes"), std::string::npos)
              << e.what();
          throw;
        }
      },
      std::runtime_error);
}

}  // namespace
}  // namespace velkor
