// The handler of the accounting kind: the monthly closing and its e-mail.

#include "contabil/data_suporte.h"
#include "task/data_tarefa.h"
#include "task/execucao.h"

namespace velkor {

Resultado ExecutaAgendamentoContabil(TDataTarefa& FDataTarefa, TTarefa& FTarefa) {
  DefinicaoDoHandler definicao;
  definicao.nome = "ExecutaAgendamentoContabil";
  return ExecutaAgendamento(
      definicao, FDataTarefa, FTarefa,
      [&FDataTarefa](TComando comando, const TAgendamento& agendamento) -> Operacao {
        // The module gets the row it runs for: the closing's e-mail row is written with
        // that row's executed mark.
        auto comModulo = [&FDataTarefa, &agendamento](auto operacao) {
          return Operacao([&FDataTarefa, linha = agendamento, operacao] {
            TDataSuporte suporte(FDataTarefa.Sessao(), linha);
            return operacao(suporte);
          });
        };
        switch (comando) {
          // The monthly rule stores MES as a number; the text slot is then empty and the
          // closing takes the month before the current one.
          case TComando::cmdFechamentoMensalExecutar:
            return comModulo(
                [mes = agendamento.ParametroPeloNome("MES").vString](TDataSuporte& suporte) {
                  return suporte.ComandoExecutaFechamentoMensal(mes, true);
                });
          case TComando::cmdFechamentoMensalEnviarEmail:
            return comModulo([id = agendamento.ParametroPeloNome("ID_FECHAMENTO").vInteger](
                                 TDataSuporte& suporte) {
              return suporte.ComandoEnviaEmailFechamentoMensal(id);
            });
          default: return Operacao();
        }
      });
}

}  // namespace velkor
