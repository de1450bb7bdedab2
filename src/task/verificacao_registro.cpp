#include "common/trace.h"
#include "task/verificacao.h"
#include "task/verificacao_comum.h"

namespace velkor {

Resultado VerificaTarefasRegistro(TDataTarefa& FDataTarefa) {
  // Errors are not caught here: they reach the tick, which then skips its execution step.
  const DefinicaoDaRegra regra{"VerificaTarefasRegistro",
                               {{"TarefaVerificacaoRegistroVerificar", 1}},
                               EquipamentoDaRegra::Central,
                               /*capturaErros=*/false};
  return ExecutaRegra(FDataTarefa, regra, [](Verificacao& v) {
    v.Log().Step("Verifica", "Registro de tarefa para o dia");
    // Written by whoever completes the day's registration, not by this rule.
    if (v.ExisteMarcadorDoDia(MarcadorDoDia("VERIFICACAOTAREFAVERIFICACAOREGISTRO", Now()))) {
      v.Log().Note("Verificação de tarefa já executada para o dia");
      return false;
    }
    v.Log().Step("Verifica", "Checagem de telefone(s) diária");
    v.Log().Detail("Dia", FormatDateTime("dd/MM/yyyy", Now()));
    return v.RegistraSeNaoExiste({TTipoTarefa::ttaRegistro, TComando::cmdRegistroRegistrarNumero,
                                  TTipoAgendamento::tagDiario, true, CondicaoDoDia()},
                                 Now());
  });
}

}  // namespace velkor
