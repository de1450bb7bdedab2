#include "net/rest_dw_client.h"

#include <charconv>
#include <stdexcept>

#include "common/base64.h"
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
constexpr const char* kSenhaPadrao = "Harpel7731";
constexpr int kPortaPadrao = 299;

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
  return !(erro.is_null() || erro == false || erro == "");
}

// The server's error text: the member "error" of its JSON object, else the body itself.
std::string TextoDoErro(const RespostaHttp& resposta) {
  nlohmann::json answer = nlohmann::json::parse(resposta.Corpo, nullptr, false);
  if (TemErro(answer))
    return answer["error"].is_string() ? answer["error"].get<std::string>()
                                       : answer["error"].dump();
  std::string corpo = Trim(resposta.Corpo);
  return resposta.StatusLinha + (corpo.empty() ? "" : " " + corpo);
}

// The input parameters as a JSON object, the byte block (when given) as its last member.
std::string CorpoDoEvento(const nlohmann::ordered_json& entrada, const BlocoDeBytes* bloco) {
  std::string corpo = TextoJson(entrada);
  if (!bloco) return corpo;
  if (!entrada.is_object()) throw std::invalid_argument("Parâmetros do evento não são um objeto");
  corpo.pop_back();  // the closing brace
  const std::string nome = nlohmann::json(bloco->Nome).dump();
  corpo.reserve(corpo.size() + nome.size() + 4 + 4 * ((bloco->Bytes.size() + 2) / 3) + 2);
  corpo += (entrada.empty() ? "" : ",") + nome + ":\"";
  AppendBase64(corpo, bloco->Bytes);
  corpo += "\"}";
  return corpo;
}

}  // namespace

bool ResultVerdadeiro(const nlohmann::json& FParametros) {
  if (!FParametros.is_object() || !FParametros.contains("Result")) return false;
  const nlohmann::json& r = FParametros["Result"];
  if (r.is_boolean()) return r.get<bool>();
  if (r.is_number()) return r == 1;
  return r.is_string() && SameTextIgnoringCase(r.get<std::string>(), "true");
}

RestDWCliente RestDWCliente::DaConfiguracao() {
  RestDWCliente cliente;
  cliente.Host = Trim(ParametroIni("INSTALACAO", "CentralHost", "", false));
  cliente.Porta = PortaDoTexto(Trim(ParametroIni("INSTALACAO", "CentralPorta", "299", false)));
  cliente.Usuario = ParametroIni("INSTALACAO", "CentralUsuario", kUsuarioPadrao, false);
  cliente.Senha = ParametroIni("INSTALACAO", "CentralSenha", kSenhaPadrao, false);
  return cliente;
}

RetornoEvento ChamaEvento(const RestDWCliente& FCliente, const std::string& FGrupo,
                          const std::string& FEvento, const nlohmann::ordered_json& FEntrada,
                          const BlocoDeBytes* FBloco) {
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
  const std::string corpo = CorpoDoEvento(FEntrada, FBloco);
  RespostaHttp resposta;
  try {
    resposta = EnviaRequisicaoHttp(http, url, THttpMethod::hmPost, corpo);
  } catch (const ErroDeTransporte& e) {  // a server that cannot be reached: not sent
    retorno.Erro = e.what();
    trace.Error(retorno.Erro);
    return retorno;
  }
  trace.Detail("Retorno", std::to_string(resposta.Codigo) + " - " + resposta.StatusLinha);
  retorno = LeRetornoEvento(resposta);
  if (retorno.Erro.empty()) trace.ResultOK();
  return retorno;
}

RetornoEvento LeRetornoEvento(const RespostaHttp& resposta) {
  RetornoEvento retorno;
  retorno.Enviado = true;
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
  retorno.Parametros = std::move(answer);
  return retorno;
}

}  // namespace velkor
