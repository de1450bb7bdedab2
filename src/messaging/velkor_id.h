#pragma once
// The client of the maker's web API: sends one command with its enciphered content to the
// API's base address and judges the answer's code. Every exchange is numbered from
// GEN_ID_WEBREQUISICAO and leaves its request rows (WEB_REQUISICAO, _CONTEUDO) and, when
// the API answered with a code, its answer rows (WEB_RESPOSTA, _CONTEUDO).
//
// The base address and the company's token are the settings ApiWebUrl and ApiWebToken
// (Config.ini, section INSTALACAO).

#include <cstdint>
#include <string>

#include "messaging/api_web.h"
#include "net/http.h"
#include "session/padrao.h"

namespace velkor {

class TDataVelkorID : public TDataPadrao {
 public:
  explicit TDataVelkorID(TDataSession& session);

  // True when the API answered with the code "006" or "008"; FResposta then holds the
  // whole answer body. False, with nothing sent or recorded, when the company (person 1)
  // does not exist or ApiWebUrl is not set; false after any failure of the exchange.
  [[nodiscard]] bool EnviaComando(TApiWeb::TComando FComando, const std::string& FConteudo,
                                  std::string& FResposta);

  static std::string UrlBase();
  static std::string Token();

 private:
  [[nodiscard]] bool ApiWebClientHttpTransmiteRequisicao(TApiWeb& FApiWeb, const std::string& FURL,
                                                         int FMetodo, const std::string& FBody);
  [[nodiscard]] bool ApiWebClientHttpRecebeResposta(TApiWeb& FApiWeb, const ClienteHttp& FIdHTTP,
                                                    const RespostaHttp& FRetorno,
                                                    std::int32_t FIdcRequisicao);
  void RegistraRequisicao(std::int32_t FIdcRequisicao, int FMetodo, const std::string& FURL,
                          const std::string& FBody);
  void RegistraResposta(std::int32_t FIdcRequisicao, std::int32_t FIdwRequisicao,
                        const RespostaHttp& FRetorno);
};

}  // namespace velkor
