#pragma once
// The client of the suite's central server for phone numbers: every phone of the suite's
// people goes to the server, and its answer marks each number as WhatsApp (TIPOF 3) or
// other (TIPOF 4) in PESSOA_FONES.

#include <string>
#include <vector>

#include "session/padrao.h"
#include "net/rest_dw_client.h"

namespace velkor {

// One number of the server's answer.
struct FoneRetornado {
  std::string numero;
  std::string whatsapp;  // as the server wrote it
  bool temWhatsapp = false;
};

// The whole answer list (JsonData: a JSON list, or a text holding one), checked before any
// phone changes: an answer that is not a list of objects with "numero" and "whatsapp"
// raises std::runtime_error and changes nothing.
std::vector<FoneRetornado> LeFones(const nlohmann::json& jsonData);

class TDataVelkorDW : public TDataPadrao {
 public:
  explicit TDataVelkorDW(TDataSession& session);

  // True when the server answered with Result true and its list was applied.
  bool OnePostTelefone();
  // The same exchange through the people's event group, comparing stored numbers as typed.
  bool VerificaWhatsappFones();

  // Sets the central server's address and credentials on the event client (settings
  // CentralHost, CentralPorta, CentralUsuario, CentralSenha).
  void RESTDataBaseCentralBeforeConnect();

  const RestDWCliente& RESTClientPooler() const { return RESTClientPooler_; }

 private:
  struct Envio;
  [[nodiscard]] bool EnviaTelefones(const Envio& envio);

  RestDWCliente RESTClientPooler_;
};

}  // namespace velkor
