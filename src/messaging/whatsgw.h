#pragma once
// The client of the WhatsGW WhatsApp gateway: send a text, send a file as a document, and
// ask which numbers use WhatsApp. Every request is a JSON POST through the session's
// audited HTTP helper; the gateway's answer is judged by its member "result".
//
// The gateway's base address is the setting WhatsGWUrl (Config.ini, section INSTALACAO).

#include <string>

#include "session/padrao.h"

namespace velkor {

// The text member "result" of a gateway's answer; anything else raises std::runtime_error.
std::string ResultadoDoGateway(const std::string& resposta);

class TDataWhatsGW : public TDataPadrao {
 public:
  explicit TDataWhatsGW(TDataSession& session);

  // True when the gateway accepted the request. A 2xx answer without a text member
  // "result" in a JSON object raises std::runtime_error.
  [[nodiscard]] bool EnviaTexto(const std::string& Fapikey, const std::string& Fphone_number,
                                const std::string& Fcontact_phone_number, const std::string& Fmessage_body,
                                const std::string& Fmessage_custom_id);
  [[nodiscard]] bool EnviaArquivo(const std::string& Fapikey, const std::string& Fphone_number,
                                  const std::string& Fcontact_phone_number,
                                  const std::string& Fmessage_custom_id, const std::string& Fmessage_type,
                                  const std::string& Fmessage_caption,
                                  const std::string& Fmessage_body_mimetype,
                                  const std::string& Fmessage_body_filename,
                                  const std::string& Fmessage_body);
  [[nodiscard]] bool CheckExistNumbers(const std::string& Fapikey, const std::string& Fphone_number,
                                       const std::string& Fnumbers);

  // The base address of the gateway (WhatsGWUrl, without a trailing slash).
  static std::string UrlBase();
};

}  // namespace velkor
