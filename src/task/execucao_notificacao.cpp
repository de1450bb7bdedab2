// The handler of the notification kind: turns an event on an operation into the configured
// notifications.

#include "common/trace.h"
#include "messaging/notificacao.h"
#include "task/data_tarefa.h"
#include "task/execucao.h"

namespace velkor {

Resultado ExecutaAgendamentoNotificacao(TDataTarefa& FDataTarefa, TTarefa& FTarefa) {
  DefinicaoDoHandler definicao;
  definicao.nome = "ExecutaAgendamentoNotificacao";
  TDataSession& sessao = FDataTarefa.Sessao();
  return ExecutaAgendamento(
      definicao, FDataTarefa, FTarefa, [&sessao](TComando comando, const TAgendamento& agendamento) {
        if (comando != TComando::cmdNotificacaoVerificacao) return Operacao();
        const int motivo = agendamento.ParametroPeloNome("MOTIVO").vInteger;
        const int operacao = agendamento.ParametroPeloNome("ID_OPERACAO").vInteger;
        const DateTime dataHora = agendamento.ParametroPeloNome("DATAHORA").vDateTime;
        return Operacao([&sessao, motivo, operacao, dataHora, linha = agendamento] {
          // Only events on operations produce notifications; any other motive is done.
          if (TipoMotFromMotivo(motivo) != TTipoMotivo::tipmotOperacao) return true;
          // The module gets the row: what it records commits with the row's executed mark.
          TDataNotificacao notificacao(sessao, linha);
          return notificacao.GeraNotificacoesOperacao(static_cast<TMotivoNotificacao>(motivo),
                                                      operacao, dataHora);
        });
      });
}

}  // namespace velkor
