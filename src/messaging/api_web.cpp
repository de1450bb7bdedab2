/*
 * Builds and reads the JSON texts of one web API command exchange. MontaRequestJson writes the
 * envelope with IdcRequisicao 0, NumeraRequisicao later writes the request number into that text,
 * and EnvelopeSemToken gives a copy with the token masked for logs. LeConteudoResposta parses an
 * answer into TConteudoResposta through two helpers: a missing or null member becomes empty or 0,
 * and a member of any other type raises std::runtime_error.
 */
#include "messaging/api_web.h"
#include "common/json_texto.h"

#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace velkor {
namespace {

using ordered_json = nlohmann::ordered_json;

// Reads a text member; a number or an object under this name raises instead of being converted.
std::string MembroTexto(const ordered_json& resposta, const char* nome) {
  auto membro = resposta.find(nome);
  if (membro == resposta.end() || membro->is_null()) return {};
  if (!membro->is_string())
    throw std::runtime_error(std::string("Resposta inválida: ") + nome + " não é um texto");
  return membro->get<std::string>();
}

// Accepts only integer JSON values within int32 range: a float such as 1.5, or an unsigned
// 3000000000, raises rather than being cut.
std::int32_t MembroInteiro(const ordered_json& resposta, const char* nome) {
  auto membro = resposta.find(nome);
  if (membro == resposta.end() || membro->is_null()) return 0;
  constexpr std::int64_t menor = std::numeric_limits<std::int32_t>::min();
  constexpr std::int64_t maior = std::numeric_limits<std::int32_t>::max();
  bool cabe = false;
  if (membro->is_number_unsigned())
    cabe = membro->get<std::uint64_t>() <= std::uint64_t(maior);
  else if (membro->is_number_integer())
    cabe = membro->get<std::int64_t>() >= menor && membro->get<std::int64_t>() <= maior;
  if (!cabe)
    throw std::runtime_error(std::string("Resposta inválida: ") + nome +
                             " não é um número inteiro de 32 bits");
  // Reading through int64 is exact here because cabe has already confirmed the value fits in
  // int32.
  return static_cast<std::int32_t>(membro->get<std::int64_t>());
}

}  // namespace

std::string TComandoToStr(TApiWeb::TComando value) {
  switch (value) {
    case TApiWeb::TComando::cmdAtualizaSistema: return "cmdAtualizaSistema";
  }
  // A value without a name yields its number, so a command 7 would be sent as "7".
  return std::to_string(int(value));
}

std::string TApiWeb::MontaRequestJson() const {
  // ordered_json keeps the insertion order below, which is the order in which the web API receives
  // the members.
  ordered_json envelope;
  envelope["IdcRequisicao"] = 0;
  envelope["IdwRequisicao"] = 0;
  envelope["Versao"] = Versao;
  envelope["Token"] = Token;
  envelope["CNPJ"] = CNPJ;
  envelope["Comando"] = TComandoToStr(Comando);
  envelope["Resposta"] = "";
  envelope["Mensagem"] = "";
  envelope["Conteudo"] = Conteudo;
  return TextoJson(envelope);
}

std::string NumeraRequisicao(const std::string& FBody, std::int32_t FIdcRequisicao) {
  ordered_json envelope = ordered_json::parse(FBody);
  envelope["IdcRequisicao"] = FIdcRequisicao;
  return TextoJson(envelope);
}

std::string EnvelopeSemToken(const std::string& FBody) {
  // Parsed without exceptions so that logging never fails: text that is not a JSON object comes
  // back unchanged.
  ordered_json envelope = ordered_json::parse(FBody, nullptr, false);
  if (envelope.is_discarded() || !envelope.is_object()) return FBody;
  auto token = envelope.find("Token");
  if (token != envelope.end() && token->is_string() && !token->get<std::string>().empty())
    *token = "***";
  return TextoJson(envelope);
}

TConteudoResposta LeConteudoResposta(const std::string& FJson) {
  ordered_json resposta;
  try {
    resposta = ordered_json::parse(FJson);
  } catch (const nlohmann::json::exception& e) {
    throw std::runtime_error("Resposta inválida: " + std::string(e.what()));
  }
  if (!resposta.is_object()) throw std::runtime_error("Resposta inválida: não é um objeto JSON");
  TConteudoResposta conteudo;
  conteudo.Codigo = MembroTexto(resposta, "Codigo");
  conteudo.Mensagem = MembroTexto(resposta, "Mensagem");
  conteudo.Conteudo = MembroTexto(resposta, "Conteudo");
  conteudo.IdwRequisicao = MembroInteiro(resposta, "IdwRequisicao");
  return conteudo;
}

}  // namespace velkor
