#include "common/trace.h"
#include "data/database_utils.h"
#include "messaging/whatsapp.h"
#include "queue/agendamento.h"
#include "task/data_tarefa.h"
#include "task/verificacao.h"
#include "task/verificacao_comum.h"

namespace velkor {
namespace {

bool WhatsappConfigurado(Verificacao& v) {
  v.Log().Step("Verifica", "Whatsapp configurado");
  TDataWhatsapp whatsapp(v.Sessao());
  return whatsapp.Api() != TApi::apiNenhuma;
}

bool ExistemMensagensNaoEnviadas(Verificacao& v) {
  v.Log().Step("Verifica", "Registro de mensagens não enviadas");
  std::optional<Dataset> mensagens = SelectSQL(
      v.DataTarefa().ConDADOS(),
      "SELECT ID_WHATSAPPMSG FROM WHATSAPP_MENSAGEM WHERE (ENVIADO <> 1) AND "
      "(DATEDIFF(HOUR,DATAHORA,CURRENT_TIMESTAMP) < 24) ORDER BY DATAHORA; ");
  if (mensagens && !mensagens->IsEmpty()) return true;
  v.Log().Note("Nenhum registro de mensagen(s) não enviada(s)");
  return false;
}

}  // namespace

Resultado VerificaTarefasWhatsapp(TDataTarefa& FDataTarefa) {
  const DefinicaoDaRegra regra{"VerificaTarefasWhatsapp",
                               {{"TarefaWhatsappVerificar", 1}},
                               EquipamentoDaRegra::Central};
  return ExecutaRegra(FDataTarefa, regra, [](Verificacao& v) {
    if (!WhatsappConfigurado(v) || !ExistemMensagensNaoEnviadas(v)) return false;
    v.Log().Step("Verifica", "Agendamento já efetuado");
    // Only a pending row of today counts: once it has run, the next verification writes
    // another while unsent messages remain.
    return v.RegistraSeNaoExiste(
        {TTipoTarefa::ttaApiWhatsapp, TComando::cmdApiWhatsappEnviarMensagem,
         TTipoAgendamento::tagUnico, false, CondicaoDoDia("AND   (EXECUCAO IS NULL); ")},
        kDataZero);
  });
}

}  // namespace velkor
