#pragma once
// The WhatsApp message store and dispatcher of the suite. Whoever wants to send a message
// records it as a WHATSAPP_MENSAGEM row with its text (WHATSAPP_TEXTO) or its file
// (WHATSAPP_ARQUIVO); it is then sent at once by the same caller or later by the WhatsApp
// service's pending-message run, through the gateway named by the active configuration.
// Every caller creates its own module on its session and frees it after use.
//
// The configuration of the sending device (one row of WHATSAPP_CONFIG) is loaded on demand:
// each configuration property reads its column from the loaded row and, when no row is
// loaded or the column is null, first loads the active configuration with the lowest
// number (ConsultaConfig).

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "net/apis.h"
#include "session/registros.h"
#include "session/padrao.h"
#include "db/dataset.h"

namespace velkor {

class Trace;

class TDataWhatsapp : public TDataPadrao {
 public:
  explicit TDataWhatsapp(TDataSession& session);

  // The active configuration with the lowest number; true when one was loaded.
  bool ConsultaConfig();
  // The configuration with that number; true when it exists.
  bool ConsultaConfig(int FIdConfig);

  // Configuration properties: 0, apiNenhuma or empty when there is no configuration.
  int IdConf();
  void SetIdConf(int FIdConfig) { ConsultaConfig(FIdConfig); }
  int IdEmit();
  TApi Api();
  std::string Token();
  std::string DeFone();

  // Records a text message (TIPO 0) or a file message (TIPO 1) for the recipient; true
  // when the message and its text or file row were stored. Sets FWhatsappMesgId.
  [[nodiscard]] bool WhatsappGravaMensagem(const std::string& FTexto, const std::string& FPara);
  [[nodiscard]] bool WhatsappGravaMensagem(const TArquivo& FArquivo, const std::string& FPara);

  // Sends a recorded message through the gateway of its configuration and marks it sent;
  // true when sent (or when its TIPO has nothing to send). A file outside the message
  // folders (the documents folder and INSTALACAO/WhatsappPastasArquivos) or in a protected
  // place of the installation, one that is no regular file of its own or is over
  // WhatsappArquivoMaximo gives false with its log line, before anything of it is read. A
  // gateway answer that cannot be read and a file beneath those folders that cannot be read
  // raise.
  [[nodiscard]] bool WhatsappEnviaMensagem(std::int32_t FIdMensagem);
  // Records the message and sends it, directly or through the automatic send of the
  // message form (which may only record it on the server equipment). Sets FWhatsappMesgId.
  [[nodiscard]] bool WhatsappEnviaMensagem(const std::string& FTexto, const std::string& FPara,
                                           bool FUsarFormulario);
  [[nodiscard]] bool WhatsappEnviaMensagem(const TArquivo& FArquivo, const std::string& FPara,
                                           bool FUsarFormulario);
  // The text form of the above for a caller that records the message inside its own commit:
  // it is recorded as the above would record it, not sent; FEnviar says whether the above
  // would have sent it, which the caller does (WhatsappEnviaMensagem(FWhatsappMesgId)) once
  // its commit is made. True when recorded. Sets FWhatsappMesgId.
  [[nodiscard]] bool WhatsappGravaMensagemParaEnvio(const std::string& FTexto,
                                                    const std::string& FPara, bool FUsarFormulario,
                                                    bool& FEnviar);
  // Same as ComandoEnviaMensagensPendentes.
  [[nodiscard]] bool WhatsappEnviaMensagensPendentes(bool FFalhaAoEnviar);

  // Sends, oldest first and one at a time, every unsent message younger than 24 hours;
  // true unless an error is raised (which ends the run at that message). A message that is
  // not sent (refused by the gateway, its file refused) stays pending and the run goes on.
  [[nodiscard]] bool ComandoEnviaMensagensPendentes(bool FFalhaAoEnviar);

  // Asks the gateway to check which numbers use WhatsApp. An empty list is built from the
  // numbers of ONE.FDB not checked in the last 30 days. True when the gateway accepted.
  [[nodiscard]] bool ComandoChecaNumeros(const std::string& FFones);

  // The interactive entry points of the desktop programs open the message form for a
  // person to write or review the message. A service has nobody to review it, so nothing
  // is recorded or sent: they log why and return false (FWhatsappMesgId stays 0).
  bool WhatsappNovaMensagem();
  bool WhatsappEditaMensagem(const std::string& FTexto, const std::string& FPara);
  bool WhatsappEditaMensagem(const TArquivo& FArquivo, const std::string& FPara);

  // Number of the last message recorded by this module (0 before any).
  std::int32_t FWhatsappMesgId = 0;

 private:
  bool CarregaConfig(const std::string& metodo, const std::string& sql,
                     const std::vector<Variant>& params = {});
  // The column of the loaded configuration (reloading the first active one first when there
  // is none or the column is null); null when there is no configuration at all.
  Variant Config(const std::string& FColuna);

  bool WhatsappVerificaFoneRemetente(std::string& FDe);
  bool WhatsappVerificaFoneDestinatario(std::string& FPara);
  // Shared by both checks: normalise a short number and refuse one still too short.
  bool VerificaFone(const Trace& trace, std::string& FFone, const std::string& FTratar,
                    const std::string& FVerificar, const std::string& FMensagem);
  std::string FoneTratado(const std::string& FFone);

  // The message row (TIPO 0 or 1) with its checked numbers; the number is drawn into
  // FWhatsappMesgId. The content row is written by the caller.
  [[nodiscard]] bool GravaMensagem(const Trace& trace, int FTipo, const std::string& FPara);
  [[nodiscard]] bool GravaMensagemCompleta(const Trace& trace, int FTipo, const std::string& FPara,
                                           const char* FPasso, const std::string& FTabela,
                                           const std::vector<std::pair<std::string, Variant>>& FCampos);
  [[nodiscard]] bool GravaConteudo(const std::string& FTabela,
                                   const std::vector<std::pair<std::string, Variant>>& FCampos);

  [[nodiscard]] bool EnviaTexto(TApi FApi, const std::string& FDe, const std::string& FPara,
                                const std::string& FTexto, const std::string& FId, const std::string& FToken);
  [[nodiscard]] bool EnviaArquivo(TApi FApi, const std::string& FDe, const std::string& FPara,
                                  const std::string& FArquivo, const std::string& FDescricao,
                                  const std::string& FId, const std::string& FToken);
  [[nodiscard]] bool ChecaNumerosWhatsapp(TApi FApi, const std::string& FDe, const std::string& FNumeros,
                                          const std::string& FToken);

  // Record-and-send shared by the text and file forms; grava records on the given module.
  // With FEnviarDepois the message is only recorded, and *FEnviarDepois says whether it was
  // to be sent at once.
  template <typename TConteudo>
  [[nodiscard]] bool GravaEEnvia(const Trace& trace, const TConteudo& FConteudo,
                                 const std::string& FPara, bool FUsarFormulario,
                                 bool FConteudoValido, const std::string& FParametroLocal,
                                 bool* FEnviarDepois = nullptr);

  // The pending-message run under the trace name of its caller.
  [[nodiscard]] bool EnviaMensagensPendentes(const std::string& metodo, bool FFalhaAoEnviar);

  // The numbers of ONE.FDB due for a WhatsApp check, joined with ",".
  std::string FonesParaVerificacao();

  Dataset cdsConfig_;
};

// How a file is sent as a document: "application/pdf" for a path ending exactly in ".pdf",
// "application/octet-stream" otherwise.
std::string WhatsappMimeType(const std::string& FArquivo);

}  // namespace velkor
