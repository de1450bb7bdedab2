// The DFe service's handler on rows of today: the distribution run for its command (one
// that cannot run stays pending with an attempt, to be retried under the queue's pacing),
// and a command of other work left pending without one.

#include <gtest/gtest.h>

#include "task/execucao.h"
#include "task/verificacao_fixture.h"

namespace velkor {
namespace {

class ExecucaoDFeTest : public testing::VerificacaoTest {
 protected:
  void SetUp() override { Start(12, 0); }
};

TEST_F(ExecucaoDFeTest, ARunThatCannotStartStaysPendingAndOtherCommandsAreLeftAlone) {
  ASSERT_NE(HandlerDoTipo(TTipoTarefa::ttaDFe), nullptr);
  struct Case {
    const char* nome;
    TComando comando;
    std::int64_t tentativas;
  } cases[] = {
      // The demo's emitter has no certificate: the distribution cannot be asked.
      {"distribution without a certificate", TComando::cmdDFeDistribuicaoExecutar, 1},
      {"a command of other work", TComando::cmdArquivoVerificar, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nome);
    install_.Dados().Execute("DELETE FROM TAREFA_AGENDAMENTO_EXECUCAO");
    install_.Dados().Execute("DELETE FROM TAREFA_AGENDAMENTO");
    const std::int32_t id = Row(TTipoTarefa::ttaDFe, c.comando, Today(11, 0));
    static_cast<void>(tarefa_->ExecutaTarefa(TTipoTarefa::ttaDFe));  // the row tells
    EXPECT_EQ(Conta("SELECT COUNT(*) FROM TAREFA_AGENDAMENTO WHERE ID_AGENDAMENTO = ? AND "
                    "EXECUCAO IS NULL",
                    {id}),
              1);
    EXPECT_EQ(Tentativas(id), c.tentativas);
  }
  // An error line naming the setting to mend.
  EXPECT_TRUE(NoLog("-Erro = Certificado digital do emitente 1 não carregado (CONFIG_CERTIFICADO "
                    "do emitente; o certificado instalado em INSTALACAO/NFeCertificados quando "
                    "TIPO não é 1): a distribuição de NF-e exige um;"));
}

}  // namespace
}  // namespace velkor
