/*
 * Handler of the Registro kind: only cmdRegistroRegistrarNumero gets an operation, which builds a
 * TDataVelkorDW on the session and returns OnePostTelefone's result; any other command is refused
 * without an attempt.
 */
#include "messaging/velkor_dw.h"
#include "task/data_tarefa.h"
#include "task/execucao.h"

namespace velkor {

Resultado ExecutaAgendamentoRegistro(TDataTarefa& FDataTarefa, TTarefa& FTarefa) {
  DefinicaoDoHandler definicao;
  definicao.nome = "ExecutaAgendamentoRegistro";
  return ExecutaAgendamento(definicao, FDataTarefa, FTarefa, [&](TComando comando, const TAgendamento&) {
    if (comando != TComando::cmdRegistroRegistrarNumero) return Operacao();
    return Operacao([&] {
      TDataVelkorDW velkorDW(FDataTarefa.Sessao());
      return velkorDW.OnePostTelefone();
    });
  });
}

}  // namespace velkor
