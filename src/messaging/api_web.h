#pragma once
// One command exchange with the maker's web API: the request envelope, the answer record,
// and their JSON texts. The envelope is a JSON object whose members keep the web API's
// order; the command's content travels enciphered in "Conteudo".

#include <cstdint>
#include <string>

namespace velkor {

// The answer of the web API to one command.
struct TConteudoResposta {
  std::string Codigo;
  std::string Mensagem;
  std::string Conteudo;  // the command's answer content, itself a JSON text
  std::int32_t IdwRequisicao = 0;
};

struct TApiWeb {
  enum class TApi : int { apiVelkorWeb = 0 };
  // Only the command this system sends; the web API numbers its commands.
  enum class TComando : int { cmdAtualizaSistema = 4 };

  TApi Api = TApi::apiVelkorWeb;
  std::string UrlBase;
  std::string UrlFuncao;  // appended to UrlBase; empty: the base address itself
  std::string Versao;
  std::string Token;
  std::string CNPJ;
  TComando Comando = TComando::cmdAtualizaSistema;
  std::string Conteudo;
  std::string RequestJson;
  std::string ResponseJson;
  std::int32_t IdwRequisicao = 0;
  TConteudoResposta ConteudoResposta;

  // The request envelope: IdcRequisicao and IdwRequisicao 0, Versao, Token, CNPJ, the
  // command's name, empty Resposta and Mensagem, Conteudo.
  std::string MontaRequestJson() const;
};

std::string TComandoToStr(TApiWeb::TComando value);

// The envelope with the request number in IdcRequisicao. Raises when it is not a JSON text.
std::string NumeraRequisicao(const std::string& FBody, std::int32_t FIdcRequisicao);

// The envelope as the log and the audit rows keep it: a token that is not empty is "***".
std::string EnvelopeSemToken(const std::string& FBody);

// Reads an answer; missing or null members keep their defaults. Raises std::runtime_error
// when the text is not a JSON object or a member has another type than the record's.
TConteudoResposta LeConteudoResposta(const std::string& FJson);

}  // namespace velkor
