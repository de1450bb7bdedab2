// The update check: what it asks the maker's web API, the download row it writes for a
// newer version only (versions compared part by part), the day's marker, and the answers
// it refuses.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "arquivo/data_arquivo.h"
#include "common/cipher.h"
#include "common/folders.h"
#include "support/http_server.h"
#include "task/execucao.h"
#include "task/verificacao_fixture.h"

namespace velkor {
namespace {

using testing::HttpTestServer;
using testing::RespostaDeTeste;

constexpr const char* kWebKeyDaConsulta = "k3y0web9zz";

class VerificaAtualizacaoTest : public testing::VerificacaoTest {
 protected:
  void SetUp() override {
    install_.WriteConfigIni("[INSTALACAO]\nApiWebUrl=" + api_.Url() +
                            "/webapi\nApiWebToken=tk\nWebKey=" + kWebKeyDaConsulta + "\n");
    Start(10, 0);
    Executavel(PastaExec() + "Zemor.exe", "1,4,2,17");
  }

  // The API answers with this update content ("006": accepted).
  void Anuncia(const std::string& arquivo, const std::string& versao, const std::string& url) {
    nlohmann::json conteudo{{"Arquivo", arquivo}, {"Versao", versao}, {"URL", url}};
    nlohmann::json resposta{
        {"Codigo", "006"}, {"Mensagem", "ok"}, {"Conteudo", conteudo.dump()}, {"IdwRequisicao", 7}};
    api_.Responde(RespostaDeTeste{200, "", resposta.dump()});
  }

  bool Verifica() {
    return TDataArquivo(install_.Session()).ComandoVerificaAtualizacaoArquivo("Zemor.exe", "");
  }

  bool Marcado() {
    return install_.Dados()
               .Select("SELECT COUNT(*) FROM SISTEMA_REGISTRO WHERE REGISTRO = ?",
                       {"EXECATUALIZACAOARQUIVOS" + FormatDateTime("yyyyMMdd", Now())})
               .Field(0)
               .AsInteger() == 1;
  }

  HttpTestServer api_;
};

TEST_F(VerificaAtualizacaoTest, AsksForTheFileWithTheContentEnciphered) {
  Anuncia("Zemor.exe", "1.4.2.17", "");
  ASSERT_TRUE(Verifica());
  auto envelope = nlohmann::json::parse(api_.Ultima().Corpo);
  EXPECT_EQ(envelope["Comando"], "cmdAtualizaSistema");
  auto conteudo =
      nlohmann::json::parse(DescriptografaByte(kWebKeyDaConsulta, envelope["Conteudo"].get<std::string>()));
  EXPECT_EQ(conteudo, (nlohmann::json{{"Arquivo", "Zemor.exe"}, {"Versao", ""}, {"URL", ""}}));
}

TEST_F(VerificaAtualizacaoTest, SchedulesTheDownloadOnlyForANewerVersionAndAlwaysMarksTheDay) {
  struct Case {
    const char* versao;
    bool agenda;
  } cases[] = {
      {"1.4.2.18", true},
      {"1.5", true},
      {"1.4.2.17", false},
      {"1.4.2.17.0", false},
      {"1.4.2.9", false},  // 1429 as digits would be below, but 14219 would
                           // wrongly be above
      {"1.3.99.99", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.versao);
    install_.Dados().Execute("DELETE FROM TAREFA_AGENDAMENTO_PARAMETRO");
    install_.Dados().Execute("DELETE FROM TAREFA_AGENDAMENTO");
    install_.Dados().Execute("DELETE FROM SISTEMA_REGISTRO");
    Anuncia("Zemor.exe", c.versao, "https://repositorio.example/Zemor.zip");
    ASSERT_TRUE(Verifica());
    EXPECT_TRUE(Marcado());
    ASSERT_EQ(Conta(TComando::cmdArquivoBaixar), c.agenda ? 1u : 0u);
    if (!c.agenda) continue;
    Dataset row = Agendamentos(TComando::cmdArquivoBaixar);
    EXPECT_EQ(row.FieldByName("TIPO").AsString(), "tagUnico");
    EXPECT_EQ(
        MapaDeParametros(static_cast<std::int32_t>(row.FieldByName("ID_AGENDAMENTO").AsInteger())),
        (std::map<std::string, std::string>{{"ARQUIVO", "Zemor.exe"},
                                            {"URL", "https://repositorio.example/Zemor.zip"}}));
  }
}

TEST_F(VerificaAtualizacaoTest, RefusesAnAnswerWithoutAManagedBareFileName) {
  struct Case {
    const char* arquivo;
    const char* linha;
  } cases[] = {
      {"", "-Nenhum nome de arquivo retornado para atualização;"},
      {"../Zemor.exe", "-Nome de arquivo recusado = ../Zemor.exe;"},
      {"..", "-Nome de arquivo recusado = ..;"},
      {"bin/Zemor.exe", "-Nome de arquivo recusado = bin/Zemor.exe;"},
      {"Outro.exe", "-Arquivo fora da lista de executáveis = Outro.exe;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arquivo);
    Anuncia(c.arquivo, "9.0.0.0", "");
    EXPECT_FALSE(Verifica());
    EXPECT_TRUE(NoLog(c.linha));
  }
  EXPECT_EQ(Conta(TComando::cmdArquivoBaixar), 0u);
  EXPECT_FALSE(Marcado());
}

TEST_F(VerificaAtualizacaoTest, AnUnacceptedAnswerOrNoKeyIsNotAnUpdate) {
  api_.Responde(RespostaDeTeste{
      200, "", R"({"Codigo":"007","Mensagem":"x","Conteudo":"","IdwRequisicao":1})"});
  EXPECT_FALSE(Verifica());
  EXPECT_TRUE(NoLog("-Comando não enviado;"));
  install_.WriteConfigIni("[INSTALACAO]\nApiWebUrl=" + api_.Url() + "\n");
  const std::size_t pedidos = api_.Requisicoes().size();
  EXPECT_FALSE(Verifica());
  EXPECT_EQ(api_.Requisicoes().size(), pedidos);
  EXPECT_FALSE(Marcado());
}

// The download row keeps the address as announced; its log line shows it without the
// credentials it carries.
TEST_F(VerificaAtualizacaoTest, TheDownloadRowsAddressIsLoggedWithoutCredentials) {
  const std::string url = "https://maria:senha-secreta@repo.example/Zemor.zip?token=t0k3n";
  Anuncia("Zemor.exe", "1.5", url);
  ASSERT_TRUE(Verifica());
  Dataset row = Agendamentos(TComando::cmdArquivoBaixar);
  ASSERT_FALSE(row.IsEmpty());
  EXPECT_EQ(
      MapaDeParametros(static_cast<std::int32_t>(row.FieldByName("ID_AGENDAMENTO").AsInteger()))
          .at("URL"),
      url);
  EXPECT_TRUE(NoLog("-FValor = https://repo.example/Zemor.zip?token=***;"));
  EXPECT_FALSE(NoLog("-FValor = https://maria"));
}

}  // namespace
}  // namespace velkor
