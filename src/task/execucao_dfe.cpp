// The handler of the DFe service: the daily run of the NF-e distribution.

#include "fiscal/data_operacao.h"
#include "task/data_tarefa.h"
#include "task/execucao.h"

namespace velkor {

Resultado ExecutaAgendamentoDFe(TDataTarefa& FDataTarefa, TTarefa& FTarefa) {
  DefinicaoDoHandler definicao;
  definicao.nome = "ExecutaAgendamentoDFe";
  return ExecutaAgendamento(
      definicao, FDataTarefa, FTarefa, [&](TComando comando, const TAgendamento&) {
        if (comando != TComando::cmdDFeDistribuicaoExecutar) return Operacao();
        return Operacao(
            [&] { return TDataOperacao(FDataTarefa.Sessao()).ComandoDFeDistribuicaoConsulta(); });
      });
}

}  // namespace velkor
