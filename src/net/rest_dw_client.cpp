/*
 * Builds the event calls the header describes and reads their answers. DaConfiguracao fills a
 * RestDWCliente from the settings. ChamaEvento copies that client into a ClienteHttp and posts the
 * parameters, either as one JSON text or, when a file goes along, as a CorpoDoEvento streamed in
 * three pieces. It then hands the reply to LeRetornoEvento, which shares TemErro and TextoDoErro
 * so that a non-2xx status and a 2xx object with a non-empty "error" both end in the server's
 * error text. Only a missing host or a transport failure returns before LeRetornoEvento, so only
 * those leave Enviado false.
 */
#include "net/rest_dw_client.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "common/base64_de_arquivo.h"
#include "common/config_ini.h"
#include "common/json_texto.h"
#include "common/trace.h"
#include "common/utf8.h"
#include "net/http.h"

namespace velkor {
namespace {

// The central server's built-in account; the settings CentralUsuario and CentralSenha
// replace it.
constexpr const char* kUsuarioPadrao = "Velkor";
// The default password used when CentralSenha is not set.
constexpr const char* kSenhaPadrao = "Harpel7731";
constexpr int kPortaPadrao = 299;

// Any text that is not wholly a decimal number in 1..65535 falls back to 299: "8080" gives 8080,
// "80a" stops before the end, and "0" or "70000" fail the range.
int PortaDoTexto(const std::string& text) {
  int porta = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), porta);
  if (ec == std::errc() && end == text.data() + text.size() && porta > 0 && porta < 65536)
    return porta;
  return kPortaPadrao;
}

// A member "error" holding a text (null, false and an empty text are no error).
bool TemErro(const nlohmann::json& answer) {
  if (!answer.is_object() || !answer.contains("error")) return false;
  const nlohmann::json& erro = answer["error"];
  // These are JSON value comparisons, so a number 0 or a text "false" still count as an error.
  return !(erro.is_null() || erro == false || erro == "");
}

// The server's error text: the member "error" of its JSON object, else the body itself.
std::string TextoDoErro(const RespostaHttp& resposta) {
  // The parse does not throw: a body that is not JSON becomes a discarded value, TemErro sees no
  // object, and the status line plus the trimmed body is used, e.g. "500 Internal Server Error
  // boom".
  nlohmann::json answer = nlohmann::json::parse(resposta.Corpo, nullptr, false);
  if (TemErro(answer))
    return answer["error"].is_string() ? answer["error"].get<std::string>()
                                       : answer["error"].dump();
  std::string corpo = Trim(resposta.Corpo);
  return resposta.StatusLinha + (corpo.empty() ? "" : " " + corpo);
}

// The input parameters as a JSON object with the file's Base64 as its last member, made
// while it is sent: the parameters' text up to the member's opening quote, the Base64 as
// the file is read, the closing quote and brace.
class CorpoDoEvento : public CorpoEmFluxo {
 public:
  // inicio_ is built first, so a non-object input throws before the file wrapper is made.
  CorpoDoEvento(const nlohmann::ordered_json& entrada, const BlocoDeArquivo& bloco)
      : inicio_(Inicio(entrada, bloco.Nome)),
        base64_(bloco.Descritor, bloco.Tamanho, bloco.Caminho) {}

  // The whole length is known before any byte is read: the prefix and the suffix are fixed, and
  // the Base64 length follows from the file's checked size.
  std::uint64_t Tamanho() const override {
    return inicio_.size() + base64_.Tamanho() + kFim.size();
  }

  // The pieces go out strictly in order. The Base64 part is over once its Le returns 0, then the
  // closing quote and brace follow, and when those are spent Copia returns 0, which ends the body.
  std::size_t Le(char* destino, std::size_t espaco) override {
    if (inicioEnviado_ < inicio_.size()) return Copia(inicio_, inicioEnviado_, destino, espaco);
    if (const std::size_t n = base64_.Le(destino, espaco)) return n;
    return Copia(kFim, fimEnviado_, destino, espaco);
  }

 private:
  static constexpr std::string_view kFim = "\"}";

  static std::string Inicio(const nlohmann::ordered_json& entrada, const std::string& nome) {
    if (!entrada.is_object())
      throw std::invalid_argument("Parâmetros do evento não são um objeto");
    std::string inicio = TextoJson(entrada);
    // The object's text ends with "}", removed so the file member can follow. {"a":1} gives
    // {"a":1,"Arq":" and {} gives {"Arq":" with no comma.
    inicio.pop_back();  // the closing brace
    return inicio + (entrada.empty() ? "" : ",") + nlohmann::json(nome).dump() + ":\"";
  }

  // The rest of a fixed part from `enviado`, as much as fits.
  static std::size_t Copia(std::string_view parte, std::size_t& enviado, char* destino,
                           std::size_t espaco) {
    // enviado only grows by n, so it never passes parte.size() and the subtraction cannot wrap; it
    // gives 0 once the part is spent.
    const std::size_t n = std::min(espaco, parte.size() - enviado);
    std::memcpy(destino, parte.data() + enviado, n);
    enviado += n;
    return n;
  }

  std::string inicio_;
  Base64DeArquivo base64_;
  std::size_t inicioEnviado_ = 0, fimEnviado_ = 0;
};

}  // namespace

// True only for the boolean true, a number equal to 1, or a text "true" in any letter case; a
// missing member, null or any other value gives false.
bool ResultVerdadeiro(const nlohmann::json& FParametros) {
  if (!FParametros.is_object() || !FParametros.contains("Result")) return false;
  const nlohmann::json& r = FParametros["Result"];
  if (r.is_boolean()) return r.get<bool>();
  if (r.is_number()) return r == 1;
  return r.is_string() && SameTextIgnoringCase(r.get<std::string>(), "true");
}

RestDWCliente RestDWCliente::DaConfiguracao() {
  RestDWCliente cliente;
  // An empty host is kept here; ChamaEvento refuses it before any connection.
  cliente.Host = Trim(ParametroIni("INSTALACAO", "CentralHost", "", false));
  cliente.Porta = PortaDoTexto(Trim(ParametroIni("INSTALACAO", "CentralPorta", "299", false)));
  // User and password are taken as stored, not trimmed.
  cliente.Usuario = ParametroIni("INSTALACAO", "CentralUsuario", kUsuarioPadrao, false);
  cliente.Senha = ParametroIni("INSTALACAO", "CentralSenha", kSenhaPadrao, false);
  return cliente;
}

RetornoEvento ChamaEvento(const RestDWCliente& FCliente, const std::string& FGrupo,
                          const std::string& FEvento, const nlohmann::ordered_json& FEntrada,
                          const BlocoDeArquivo* FBloco) {
  Trace trace("RESTClientPooler.ChamaEvento");
  RetornoEvento retorno;
  if (FCliente.Host.empty()) {
    retorno.Erro = "Servidor central não configurado (CentralHost)";
    trace.Error(retorno.Erro);
    return retorno;
  }
  const std::string url = FCliente.Esquema + "://" + FCliente.Host + ":" +
                          std::to_string(FCliente.Porta) + "/" + FGrupo + "/" + FEvento;
  trace.Detail("URL", url);

  ClienteHttp http;
  http.Nome = "RESTClientPooler";
  http.ConnectTimeout = FCliente.ConnectTimeout;
  http.ReadTimeout = FCliente.RequestTimeout;
  http.ContentType = "application/json; charset=utf-8";
  http.UserAgent = FCliente.UserAgent;
  http.Usuario = FCliente.Usuario;
  http.Senha = FCliente.Senha;
  http.VerificaTLS = FCliente.VerificaTLS;
  http.CadeiaCA = FCliente.CadeiaCA;
  RespostaHttp resposta;
  try {
    if (FBloco) {
      // corpo is read from the file while the request goes out, so it must live through
      // EnviaRequisicaoHttp.
      CorpoDoEvento corpo(FEntrada, *FBloco);
      resposta = EnviaRequisicaoHttp(http, url, THttpMethod::hmPost, corpo);
    } else {
      resposta = EnviaRequisicaoHttp(http, url, THttpMethod::hmPost, TextoJson(FEntrada));
    }
  } catch (const ErroDeTransporte& e) {  // a server that cannot be reached: not sent
    retorno.Erro = e.what();
    trace.Error(retorno.Erro);
    return retorno;
  }
  trace.Detail("Retorno", std::to_string(resposta.Codigo) + " - " + resposta.StatusLinha);
  // retorno is replaced whole, so from here Enviado is true.
  retorno = LeRetornoEvento(resposta);
  if (retorno.Erro.empty()) trace.ResultOK();
  return retorno;
}

RetornoEvento LeRetornoEvento(const RespostaHttp& resposta) {
  RetornoEvento retorno;
  retorno.Enviado = true;
  // Any status outside 200..299, 3xx included, is an error.
  if (resposta.Codigo < 200 || resposta.Codigo > 299) {
    retorno.Erro = TextoDoErro(resposta);
    return retorno;
  }
  nlohmann::json answer = nlohmann::json::parse(resposta.Corpo, nullptr, false);
  if (!answer.is_object()) {
    retorno.Erro = "Resposta do servidor não é um objeto JSON";
    return retorno;
  }
  if (TemErro(answer)) {
    retorno.Erro = TextoDoErro(resposta);
    return retorno;
  }
  // Parametros keeps the whole object, including the "Result" member that ResultVerdadeiro reads.
  retorno.Parametros = std::move(answer);
  return retorno;
}

}  // namespace velkor
