#include "net/rest_dw_client.h"

#include <stdexcept>

#include "common/config_ini.h"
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
  try {
    std::size_t used = 0;
    int porta = std::stoi(text, &used);
    if (used == text.size() && porta > 0 && porta < 65536) return porta;
  } catch (const std::exception&) {
  }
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

}  // namespace

RestDWCliente RestDWCliente::DaConfiguracao() {
  RestDWCliente cliente;
  cliente.Host = Trim(ParametroIni("INSTALACAO", "CentralHost", "", false));
  cliente.Porta = PortaDoTexto(Trim(ParametroIni("INSTALACAO", "CentralPorta", "299", false)));
  cliente.Usuario = ParametroIni("INSTALACAO", "CentralUsuario", kUsuarioPadrao, false);
  cliente.Senha = ParametroIni("INSTALACAO", "CentralSenha", kSenhaPadrao, false);
  return cliente;
}

RetornoEvento ChamaEvento(const RestDWCliente& FCliente, const std::string& FGrupo,
                          const std::string& FEvento, const nlohmann::ordered_json& FEntrada) {
  Trace trace("RESTClientPooler.ChamaEvento");
  RetornoEvento retorno;
  if (FCliente.Host.empty()) {
    retorno.Erro = "Servidor central não configurado (CentralHost)";
    trace.Error(retorno.Erro);
    return retorno;
  }
  const std::string url = "http://" + FCliente.Host + ":" + std::to_string(FCliente.Porta) + "/" +
                          FGrupo + "/" + FEvento;
  trace.Detail("URL", url);

  ClienteHttp http;
  http.Nome = "RESTClientPooler";
  http.ConnectTimeout = FCliente.ConnectTimeout;
  http.ReadTimeout = FCliente.RequestTimeout;
  http.ContentType = "application/json; charset=utf-8";
  http.Usuario = FCliente.Usuario;
  http.Senha = FCliente.Senha;
  RespostaHttp resposta;
  try {
    resposta = EnviaRequisicaoHttp(
        http, url, THttpMethod::hmPost,
        FEntrada.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
  } catch (const std::exception& e) {
    retorno.Erro = e.what();
    trace.Error(retorno.Erro);
    return retorno;
  }
  retorno.Enviado = true;
  trace.Detail("Retorno", std::to_string(resposta.Codigo) + " - " + resposta.StatusLinha);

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
  trace.ResultOK();
  return retorno;
}

}  // namespace velkor
