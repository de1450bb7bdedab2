/*
 * Sends the phone numbers stored in PESSOA_FONES to the central server through a remote event and
 * writes the server's per-number verdict back as TIPOF. Each of the two public calls fills an
 * Envio and hands it to EnviaTelefones. EnviaTelefones configures the client, builds the request,
 * checks the reply in three stages, parses the whole list with LeFones, and only then runs one
 * UPDATE per returned number. A failure at any stage returns false before any phone row is
 * touched.
 */
#include "messaging/velkor_dw.h"

#include <stdexcept>
#include <vector>

#include "common/trace.h"
#include "common/utf8.h"
#include "data/database_utils.h"
#include "session/empresa.h"
#include "session/session.h"

namespace velkor {

using ordered_json = nlohmann::ordered_json;

// One of the two phone exchanges with the central server.
struct TDataVelkorDW::Envio {
  // Name used for the trace of the exchange.
  const char* metodo;
  // Server-side event group and event name that ChamaEvento calls.
  const char* grupo;
  const char* evento;
  // SQL that yields the NUMERO column to send.
  const char* selecao;
  // true: numbers are sent and compared by their digits; false: sent as digits, compared
  // with the stored number as typed.
  bool porDigitos;
};

namespace {

// Strings come back without JSON quotes, and anything else is serialized. For example, 1 gives "1"
// and true gives "true".
std::string TextoDe(const nlohmann::json& value) {
  return value.is_string() ? value.get<std::string>() : value.dump();
}

}  // namespace

std::vector<FoneRetornado> LeFones(const nlohmann::json& jsonData) {
  // Parsing without exceptions turns malformed text into a discarded value, which is not an array,
  // so it is rejected just below.
  nlohmann::json lista = jsonData.is_string()
                             ? nlohmann::json::parse(jsonData.get<std::string>(), nullptr, false)
                             : jsonData;
  if (!lista.is_array()) throw std::runtime_error("JsonData do retorno não é uma lista JSON");
  std::vector<FoneRetornado> fones;
  for (const auto& item : lista) {
    if (!item.is_object() || !item.contains("numero") || !item.contains("whatsapp"))
      throw std::runtime_error("Item do retorno sem \"numero\" ou \"whatsapp\": " + item.dump());
    const nlohmann::json& numero = item["numero"];
    const nlohmann::json& whatsapp = item["whatsapp"];
    if (!(numero.is_string() || numero.is_number()))
      throw std::runtime_error("\"numero\" inválido no retorno: " + item.dump());
    // Only the number 1 or the text "1" counts as WhatsApp. Values such as true, 2 or "sim" give
    // false and later become TIPOF 4.
    fones.push_back({TextoDe(numero), TextoDe(whatsapp), whatsapp == 1 || whatsapp == "1"});
  }
  return fones;
}

TDataVelkorDW::TDataVelkorDW(TDataSession& session) : TDataPadrao(session, "DataVelkorDW") {}

void TDataVelkorDW::RESTDataBaseCentralBeforeConnect() {
  Trace trace(Method("RESTDataBaseCentralBeforeConnect"));
  // Errors are only traced, so a missing setting leaves the client's previous host and credentials
  // in place.
  try {
    trace.Step("Prepara", "Configuração padrão");
    RestDWCliente central = RestDWCliente::DaConfiguracao();
    trace.Step("Prepara", "RESTClientPooler");
    RESTClientPooler_.Host = central.Host;
    RESTClientPooler_.Porta = central.Porta;
    RESTClientPooler_.Usuario = central.Usuario;
    RESTClientPooler_.Senha = central.Senha;
  } catch (const std::exception& e) {
    trace.Step("Erro", e.what());
  }
}

bool TDataVelkorDW::OnePostTelefone() {
  // The selection already strips numbers to digits and keeps those with at least 8 digits, so
  // numbers are sent as selected.
  return EnviaTelefones({"OnePostTelefone", "TDataServerMethods.EventosOne", "PostTelefone",
                         "SELECT DISTINCT ONLYNUMBER(NUMERO) AS NUMERO, CAST(0 AS SMALLINT) AS "
                         "WHATSAPP FROM PESSOA_FONES WHERE CHAR_LENGTH(ONLYNUMBER(NUMERO)) >= 8; ",
                         true});
}

bool TDataVelkorDW::VerificaWhatsappFones() {
  return EnviaTelefones({"VerificaWhatsappFones", "TDataServerMethods.EventosPessoa",
                         "VerificaWhatsappFones", "SELECT DISTINCT NUMERO FROM PESSOA_FONES;",
                         false});
}

bool TDataVelkorDW::EnviaTelefones(const Envio& envio) {
  Trace trace(Method(envio.metodo));
  try {
    // The client is reconfigured on every exchange, so changed settings take effect without
    // recreating the object.
    RESTDataBaseCentralBeforeConnect();
    trace.Step("Prepara", "Parâmetros");
    ordered_json parametros;
    parametros["CNPJ"] = Sessao().Empresa().CNPJCPF();
    parametros["Registro"] = Sessao().Empresa().IdwPessoa();

    trace.Step("Prepara", "Numeros");
    ordered_json fones = ordered_json::array();
    Dataset numeros = ConDADOS().Select(envio.selecao);
    for (numeros.First(); !numeros.Eof(); numeros.Next()) {
      std::string numero = numeros.FieldByName("NUMERO").AsString();
      fones.push_back(
          {{"numero", envio.porDigitos ? numero : OnlyDigits(numero)}, {"whatsapp", 0}});
    }
    // JsonData goes to the server as serialized text, not as a nested JSON value.
    parametros["JsonData"] = fones.dump();

    trace.Step("Executa", "Envio de requisição");
    trace.Detail("CNPJ", parametros["CNPJ"].get<std::string>());
    trace.Detail("Registro", parametros["Registro"].get<std::string>());
    trace.Detail("JsonData", parametros["JsonData"].get<std::string>());
    RetornoEvento retorno = ChamaEvento(RESTClientPooler_, envio.grupo, envio.evento, parametros);
    if (!retorno.Enviado) {
      trace.Note("Requisição não enviada");
      return false;
    }
    trace.Step("Verifica", "Mensagem de erro");
    if (!retorno.Erro.empty()) {
      trace.Note("Erro no retorno da requisição (" + retorno.Erro + ")");
      return false;
    }
    trace.Step("Verifica", "Dados de retorno");
    if (!ResultVerdadeiro(retorno.Parametros)) {
      trace.Detail("Result", retorno.Parametros.contains("Result")
                                 ? TextoDe(retorno.Parametros["Result"])
                                 : std::string());
      return false;
    }
    trace.Note("FJsonRetorno");
    const nlohmann::json jsonData =
        retorno.Parametros.contains("JsonData") ? retorno.Parametros["JsonData"] : nlohmann::json();
    trace.Note(TextoDe(jsonData));
    // The whole list is parsed before the first UPDATE, so an invalid item raises here and no row
    // changes.
    std::vector<FoneRetornado> retornados = LeFones(jsonData);

    trace.Step("Registra", "Fones de retorno");
    // Matching happens in SQL on the stored column. In digit mode, "11987654321" matches a row
    // stored as "(11) 98765-4321". Otherwise the returned text must equal NUMERO exactly.
    const std::string comparacao = envio.porDigitos ? "ONLYNUMBER(NUMERO)" : "NUMERO";
    for (const FoneRetornado& fone : retornados) {
      trace.Step("numero", fone.numero);
      trace.Step("whatsapp", fone.whatsapp);
      const std::string tipo = fone.temWhatsapp ? "3" : "4";
      // All rows sharing the number are updated, so duplicate entries for different people receive
      // the same TIPOF.
      UpdateSQL(ConDADOS(),
                "UPDATE PESSOA_FONES SET TIPOF = " + tipo + " WHERE " + comparacao + " = ?; ",
                {envio.porDigitos ? OnlyDigits(fone.numero) : fone.numero});
    }
    trace.Detail("Result", "OK");
    return true;
  } catch (const std::exception& e) {
    // Exceptions from the query, the event call, parsing or an UPDATE all end here, with false as
    // the result. Updates already made before the failure are not undone here.
    trace.Step("Erro", e.what());
    return false;
  }
}

}  // namespace velkor
