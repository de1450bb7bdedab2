// The handler of the WhatsApp kind: sends the pending messages or asks the gateway to check
// numbers.

#include "messaging/whatsapp.h"
#include "task/data_tarefa.h"
#include "task/execucao.h"

namespace velkor {

Resultado ExecutaAgendamentoWhatsapp(TDataTarefa& FDataTarefa, TTarefa& FTarefa) {
  DefinicaoDoHandler definicao;
  definicao.nome = "ExecutaAgendamentoWhatsapp";
  TDataSession& sessao = FDataTarefa.Sessao();
  return ExecutaAgendamento(
      definicao, FDataTarefa, FTarefa, [&sessao](TComando comando, const TAgendamento& agendamento) {
        switch (comando) {
          case TComando::cmdApiWhatsappEnviarMensagem:
            // Each run builds its own TDataWhatsapp on the session. The result of
            // ComandoEnviaMensagensPendentes decides between done and a recorded attempt.
            return Operacao([&sessao] {
              TDataWhatsapp whatsapp(sessao);
              return whatsapp.ComandoEnviaMensagensPendentes(false);
            });
          case TComando::cmdApiWhatsappChecarNumero: {
            // LISTA is read when the operation is chosen and copied into the lambda. An empty
            // LISTA is passed on unchanged.
            std::string lista = agendamento.ParametroPeloNome("LISTA").vString;
            return Operacao([&sessao, lista] {
              TDataWhatsapp whatsapp(sessao);
              return whatsapp.ComandoChecaNumeros(lista);
            });
          }
          // Any other command yields an empty Operacao. The frame then refuses the row, and since
          // tentativaSemComando stays false, it records no attempt.
          default: return Operacao();
        }
      });
}

}  // namespace velkor
