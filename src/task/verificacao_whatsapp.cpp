#include "common/trace.h"
#include "data/database_utils.h"
#include "messaging/whatsapp.h"
#include "queue/agendamento.h"
#include "task/data_tarefa.h"
#include "task/verificacao.h"
#include "task/verificacao_comum.h"

namespace velkor {
namespace {

// Unsent messages written less than 24 hours ago (recentes) or earlier (antigas).
std::int64_t MensagensNaoEnviadas(Verificacao& v, bool recentes) {
  std::optional<Dataset> contagem =
      SelectSQL(v.DataTarefa().ConDADOS(),
                std::string("SELECT COUNT(*) FROM WHATSAPP_MENSAGEM WHERE (ENVIADO <> 1) AND "
                            "(DATEDIFF(HOUR,DATAHORA,CURRENT_TIMESTAMP) ") +
                    (recentes ? "< 24); " : ">= 24); "));
  if (!contagem || contagem->IsEmpty()) return 0;
  contagem->First();
  return contagem->Field(0).AsInteger();
}

bool WhatsappConfigurado(Verificacao& v, std::int64_t pendentes) {
  v.Log().Step("Verifica", "Whatsapp configurado");
  TDataWhatsapp whatsapp(v.Sessao());
  if (whatsapp.Api() != TApi::apiNenhuma) return true;
  if (pendentes > 0)
    v.Impede("Whatsapp sem API configurada (WHATSAPP_CONFIG.API = 0): " +
             std::to_string(pendentes) + " mensagem(ns) pendente(s) não enviada(s)");
  else
    v.Log().Note("Whatsapp sem API configurada (WHATSAPP_CONFIG.API = 0)");
  return false;
}

bool ExistemMensagensNaoEnviadas(Verificacao& v, std::int64_t pendentes) {
  v.Log().Step("Verifica", "Registro de mensagens não enviadas");
  // A message is sent within 24 hours of being written or never: an older one would reach
  // the customer out of its moment.
  if (const std::int64_t antigas = MensagensNaoEnviadas(v, false); antigas > 0)
    v.Impede(std::to_string(antigas) +
             " mensagem(ns) não enviada(s) com mais de 24 h ignorada(s): só se envia uma "
             "mensagem nas 24 h após WHATSAPP_MENSAGEM.DATAHORA");
  if (pendentes > 0) return true;
  v.Log().Note("Nenhum registro de mensagen(s) não enviada(s)");
  return false;
}

}  // namespace

Resultado VerificaTarefasWhatsapp(TDataTarefa& FDataTarefa) {
  const DefinicaoDaRegra regra{"VerificaTarefasWhatsapp",
                               {{"TarefaWhatsappVerificar", 1}},
                               EquipamentoDaRegra::Central};
  return ExecutaRegra(FDataTarefa, regra, [](Verificacao& v) {
    const std::int64_t pendentes = MensagensNaoEnviadas(v, true);
    if (!WhatsappConfigurado(v, pendentes) || !ExistemMensagensNaoEnviadas(v, pendentes))
      return false;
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
