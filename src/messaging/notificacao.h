#pragma once
// Notifications of events on commercial operations. The desktop programs configure, per
// event motive, which notifications exist (CONFIG_NOTIFICACAO), to whom they go (parameters
// EMPRESA, PESSOA, USUARIO, VENDEDOR of CONFIG_NOTIFICACAO_PARAMETRO) and what the message
// says (a template of CONFIG_NOTIFICACAO_MENSAGEM with bracketed column names of the
// motive's data source). For every WhatsApp recipient number a notification is recorded
// (NOTIFICACAO, NOTIFICACAO_REGISTRO, NOTIFICACAO_WHATSAPP) and its action performed through
// the WhatsApp messaging module. Only WhatsApp notifications are generated here.

#include <cstdint>
#include <string>
#include <vector>

#include "common/clock.h"
#include "queue/modelo.h"
#include "session/padrao.h"
#include "db/dataset.h"

namespace velkor {

class Trace;

enum class TTipoNotificacao : int {
  tipnotNenhum = 0,
  tipnotAviso = 1,
  tipnotEmail = 2,
  tipnotWhatsapp = 3,
  tipnotPushNotf = 4,
};

enum class TAcaoNotificacao : int {
  actnotNenhum = 0,
  actnotGravar = 1,  // record the message; the WhatsApp service sends it later
  actnotEditar = 2,  // a person reviews the prepared message and sends it
  actnotEnviar = 3,  // record the message and send it at once
};

enum class TMotivoNotificacao : int {
  motnotNenhum = 0,
  motnotOutros = 1,
  motnotOperacaoCriacao = 2,
  motnotOperacaoEdicao = 3,
  motnotOperacaoCancelamento = 4,
  motnotOperacaoExclusao = 5,
  motnotOperacaoVisualizada = 6,
  motnotOperacaoImpressao = 7,
  motnotOperacaoEnvioEmail = 8,
  motnotOperacaoEnvioWhatsapp = 9,
  motnotVndPedidoFinalizado = 10,
  motnotSrvOrdemImpressao = 11,
  motnotSrvOrdemAbertura = 12,
  motnotSrvOrdemEncerramento = 13,
  motnotSrvOrdemEntrega = 14,
  motnotVndCondicionalAbertura = 15,
  motnotVndCondicionalDevolucao = 16,
  motnotVndCondicionalConfirmacao = 17,
  motnotSrvOrdOticaAbertura = 18,
  motnotSrvOrdOticaEncerramento = 19,
  motnotSrvOrdOticaEntrega = 20,
};

enum class TTipoMotivo : int { tipmotNenhum = 0, tipmotOutros = 1, tipmotOperacao = 2 };

// Enumeration names as the trace writes them; an ordinal outside the enumeration gives
// its number.
std::string TipoNotificacaoToStr(TTipoNotificacao FTipo);
std::string AcaoNotificacaoToStr(TAcaoNotificacao FAcao);
std::string MotivoNotificacaoToStr(TMotivoNotificacao FMotivo);
// tipmotOperacao for the motives 2 to 20, tipmotOutros for every other value.
TTipoMotivo TipoMotFromMotivo(TMotivoNotificacao FMotivo);
TTipoMotivo TipoMotFromMotivo(int FMotivo);
// The table or view whose row of the operation fills the motive's template; empty for a
// motive without one.
std::string FonteDadosDoMotivo(TMotivoNotificacao FMotivo);

class TDataNotificacao : public TDataPadrao {
 public:
  // FAgendamento: the schedule row the module runs for (none outside the queue).
  explicit TDataNotificacao(TDataSession& session, TAgendamento FAgendamento = {});

  // Records and performs the configured WhatsApp notifications of the event. False only
  // for an operation number below 1; an event a whole day or more away from now, or a
  // motive without configuration, gives true without anything recorded. Failures of
  // single recording steps do not change the result; raised errors go to the caller.
  // Everything recorded (the notifications and their WhatsApp messages) commits at once
  // with the row's executed mark, so a run that failed half-way leaves nothing and the
  // next one records each message once; the messages sent at once go after that commit
  // (one that is not sent stays pending for the WhatsApp service).
  bool GeraNotificacoesOperacao(TMotivoNotificacao FMotivo, int FIdOperacao, DateTime FDataHora);

  // The configuration parameter as an integer (0 when its value is null), or FDefault when
  // it is missing or cannot be read.
  int ParametroInteger(int FIdConfig, const std::string& FParametro, int FDefault);
  // The template of the motive and kind filled with the operation's data.
  std::string MensagemFromMotivoOperacao(TMotivoNotificacao FMotivo, TTipoNotificacao FTipo,
                                         int FIdConfigMsg, int FIdOperacao);
  // The chosen template, or the one of the motive and kind when it does not exist (or none
  // is chosen); empty when there is none.
  std::string MensagemFromMotivo(TMotivoNotificacao FMotivo, TTipoNotificacao FTipo,
                                 int FIdConfigMsg);

  [[nodiscard]] bool GravaNotificacao(std::int64_t& FIdNotificacao, TMotivoNotificacao FMotivo,
                                      TTipoNotificacao FTipo, TAcaoNotificacao FAcao, DateTime FDataHora);
  [[nodiscard]] bool GravaNotificacaoRegistro(std::int64_t FIdNotificacao, int FIdentificador,
                                              const std::string& FRegistro);
  [[nodiscard]] bool GravaNotificacaoWhatsapp(std::int64_t FIdNotificacao, const std::string& FMensagem,
                                              const std::string& FPara);
  [[nodiscard]] bool GravaNotificacaoWhatsapp(std::int64_t FIdNotificacao, std::int32_t FIdWhatsappMsg);
  // Performs the action with the WhatsApp module; true for every action but actnotNenhum.
  bool ExecutaNotificacaoWhatsapp(std::int64_t FIdNotificacao, TAcaoNotificacao FAcao,
                                  const std::string& FMensagem, const std::string& FPara);

 private:
  struct Configuracao;
  struct Grupo;
  void GeraNotificacoesGrupo(const Trace& trace, const Configuracao& config, const Grupo& grupo,
                             int FIdOperacao, DateTime FDataHora,
                             std::vector<std::int32_t>& FEnviarDepois);
  // ExecutaNotificacaoWhatsapp; with FEnviarDepois, a message to send at once is recorded
  // and its number added there instead.
  bool ExecutaNotificacaoWhatsapp(std::int64_t FIdNotificacao, TAcaoNotificacao FAcao,
                                  const std::string& FMensagem, const std::string& FPara,
                                  std::vector<std::int32_t>* FEnviarDepois);
  // Opens the statement into the table and moves to its first row; false after an error.
  bool Abre(Dataset& FClient, const std::string& sql);
  // Applies the table's pending changes; false (logged) when the database refuses them.
  [[nodiscard]] bool Grava(const Trace& trace, Dataset& FClient, const std::string& FTabela,
                           const std::vector<std::string>& FChaves);

  TAgendamento agendamento_;
  Dataset cdsNotificacao_;
  Dataset cdsRegistro_;
  Dataset cdsWhatsapp_;
};

}  // namespace velkor
