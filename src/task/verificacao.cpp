/*
 * Maps each task kind to its verification rule, which TDataTarefa::VerificaTarefa then runs. A
 * kind that falls to the default gets nullptr, and the dispatcher treats such a kind as done
 * without a rule.
 */
#include "task/verificacao.h"

namespace velkor {

RegraDeVerificacao RegraDoTipo(TTipoTarefa FTipoTarefa) {
  switch (FTipoTarefa) {
    case TTipoTarefa::ttaRegistro: return VerificaTarefasRegistro;
    case TTipoTarefa::ttaArquivo: return VerificaTarefasArquivo;
    case TTipoTarefa::ttaBackup: return VerificaTarefasBackup;
    case TTipoTarefa::ttaContabil: return VerificaTarefasContabil;
    case TTipoTarefa::ttaApiWhatsapp: return VerificaTarefasWhatsapp;
    case TTipoTarefa::ttaNotificacao: return VerificaTarefasNotificacao;
    case TTipoTarefa::ttaDFe: return VerificaTarefasDFe;
    case TTipoTarefa::ttaEgg: return VerificaTarefasEgg;
    default: return nullptr;
  }
}

}  // namespace velkor
