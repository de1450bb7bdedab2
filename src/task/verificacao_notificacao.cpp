#include "task/verificacao.h"
#include "task/verificacao_comum.h"

namespace velkor {

// The notification rows arrive from the suite's other programs; the rule only confirms that
// this machine is the one that runs them.
Resultado VerificaTarefasNotificacao(TDataTarefa& FDataTarefa) {
  const DefinicaoDaRegra regra{"VerificaTarefasNotificacao",
                               {{"TarefaNotificacaoVerificar", 1}},
                               EquipamentoDaRegra::Central};
  return ExecutaRegra(FDataTarefa, regra, [](Verificacao&) { return true; });
}

}  // namespace velkor
