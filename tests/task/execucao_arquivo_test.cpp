// The file service's handler on rows of today: the commands it carries out, the rows it
// leaves pending (installation, commands of other work) and the conclusion step it logs.

#include <gtest/gtest.h>

#include "common/folders.h"
#include "support/assinatura_de_teste.h"
#include "support/http_server.h"
#include "task/execucao.h"
#include "task/verificacao_fixture.h"

namespace velkor {
namespace {

using testing::HttpTestServer;
using testing::RespostaDeTeste;
using ParametrosDeTexto = std::vector<std::pair<std::string, std::string>>;

// Fixture pointing the installation's repository at a local HTTP server that serves a signed
// package, with the clock at 12:00 and the test key installed before each test.
class ExecucaoArquivoTest : public testing::VerificacaoTest {
 protected:
  void SetUp() override {
    // Config.ini allows an HTTP repository, at the test server's address under /exec.
    install_.WriteConfigIni("[INSTALACAO]\nRepositorioHttpPermitido=1\nRepositorioUrl=" +
                            repositorio_.Url() + "/exec\n");
    // The repository serves the package and, at its address + ".sig", its signature.
    const std::string assinatura = testing::AssinaturaDe("PK pacote", "Zemor.zip", "2.0.0.0");
    repositorio_.Responde([assinatura](const testing::RequisicaoRecebida& req) {
      // Any path ending in .sig gets the signature, every other path the package; the length check
      // keeps substr from starting before the string.
      return req.Caminho.size() > 4 && req.Caminho.substr(req.Caminho.size() - 4) == ".sig"
                 ? RespostaDeTeste{200, "", assinatura, "text/plain"}
                 : RespostaDeTeste{200, "", "PK pacote", "application/zip"};
    });
    Start(12, 0);
    testing::InstalaChaveDeTeste(PastaExec());
  }

  // Adds a file-kind row for today at 11:00 with its text parameters; a failed registration fails
  // the test without stopping it.
  std::int32_t Linha(TComando comando, const ParametrosDeTexto& parametros = {}) {
    std::int32_t id = Row(TTipoTarefa::ttaArquivo, comando, Today(11, 0));
    for (const auto& [nome, valor] : parametros)
      EXPECT_TRUE(RegistraAgendamentoParametroString(tarefa_->ConDADOS(), id, nome, valor));
    return id;
  }

  HttpTestServer repositorio_;
};

TEST_F(ExecucaoArquivoTest, CarriesOutItsCommandsAndLeavesTheOthersPending) {
  ASSERT_NE(HandlerDoTipo(TTipoTarefa::ttaArquivo), nullptr);
  struct Case {
    const char* nome;
    TComando comando;
    ParametrosDeTexto parametros;
    bool executada;
    std::int64_t tentativas;
  } cases[] = {
      {"log cleanup", TComando::cmdArquivoLimparLog, {}, true, 1},
      {"download",
       TComando::cmdArquivoBaixar,
       {{"ARQUIVO", "Zemor.exe"}, {"URL", repositorio_.Url() + "/exec/Zemor.zip"}},
       true,
       1},
      {"check without a web key",
       TComando::cmdArquivoVerificar,
       {{"ARQUIVO", "Zemor.exe"}, {"VERSAO", ""}},
       false,
       1},
      {"installation of a file neither downloaded nor installed",
       TComando::cmdArquivoInstalar,
       {{"ARQUIVO", "Zemor.exe"}, {"VERSAO", ""}},
       false,
       1},
      {"a command of other work", TComando::cmdArquivoEnviarAviso, {}, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nome);
    // Each case clears the scheduling tables, so its run sees only its own row.
    install_.Dados().Execute("DELETE FROM TAREFA_AGENDAMENTO_EXECUCAO");
    install_.Dados().Execute("DELETE FROM TAREFA_AGENDAMENTO_PARAMETRO");
    install_.Dados().Execute("DELETE FROM TAREFA_AGENDAMENTO");
    const std::int32_t id = Linha(c.comando, c.parametros);
    static_cast<void>(tarefa_->ExecutaTarefa(TTipoTarefa::ttaArquivo));  // the row tells
    // The command of other work keeps 0 attempts: the handler leaves it pending without counting
    // one.
    EXPECT_EQ(Executada(id), c.executada);
    EXPECT_EQ(Tentativas(id), c.tentativas);
  }
  // These checks cover the log of the whole loop: a conclusion step, no error step, and the
  // unconfigured-command line.
  EXPECT_TRUE(NoLog("-Verifica: Conclusão;"));
  EXPECT_FALSE(NoLog("-Verifica: Erro;"));
  EXPECT_TRUE(NoLog("-Comando não configurado. Tarefa não executada;"));
}

TEST_F(ExecucaoArquivoTest, ADownloadRowLeavesTheInstallationRow) {
  const std::int32_t id =
      Linha(TComando::cmdArquivoBaixar,
            {{"ARQUIVO", "Zemor.exe"}, {"URL", repositorio_.Url() + "/exec/Zemor.zip"}});
  ASSERT_TRUE(tarefa_->ExecutaTarefa(TTipoTarefa::ttaArquivo));
  EXPECT_TRUE(Executada(id));
  // The package lands in the download temp folder with exactly the bytes the server sent.
  EXPECT_EQ(testing::ReadFileBytes(PastaExecTempDownload() + "Zemor.zip"), "PK pacote");
  // The download schedules exactly one installation row, which carries ARQUIVO and an empty
  // VERSAO.
  ASSERT_EQ(Conta(TComando::cmdArquivoInstalar), 1u);
  const std::int32_t instalacao = static_cast<std::int32_t>(
      Agendamentos(TComando::cmdArquivoInstalar).FieldByName("ID_AGENDAMENTO").AsInteger());
  EXPECT_EQ(MapaDeParametros(instalacao),
            (std::map<std::string, std::string>{{"ARQUIVO", "Zemor.exe"}, {"VERSAO", ""}}));
}

}  // namespace
}  // namespace velkor
