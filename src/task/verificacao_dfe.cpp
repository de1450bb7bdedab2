/*
 * On the central machine, while TarefaDFeVerificar is on (default 1), registers one daily DFe
 * distribution row for today, timed at the current moment, unless such a row already exists today.
 */
#include "common/trace.h"
#include "task/verificacao.h"
#include "task/verificacao_comum.h"

namespace velkor {

Resultado VerificaTarefasDFe(TDataTarefa& FDataTarefa) {
  const DefinicaoDaRegra regra{"VerificaTarefasDFe",
                               {{"TarefaDFeVerificar", 1}},
                               EquipamentoDaRegra::Central};
  return ExecutaRegra(FDataTarefa, regra, [](Verificacao& v) {
    v.Log().Step("Verifica", "Distribuição de DFe diária");
    v.Log().Step("Tarefa", "DFe diário");
    v.Log().Detail("Dia", FormatDateTime("dd/MM/yyyy", Now()));
    // comHorario is true, so a row that is found is logged with its time.
    return v.RegistraSeNaoExiste({TTipoTarefa::ttaDFe, TComando::cmdDFeDistribuicaoExecutar,
                                  TTipoAgendamento::tagDiario, true, CondicaoDoDia()},
                                 Now());
  });
}

}  // namespace velkor
