/*
 * Builds the JSON bodies of the gateway's three requests and posts them through EnviaAoGateway,
 * which hands one TDataHttp request to the session and judges the answer by its "result" member.
 * Each public method first notes its arguments on its own trace, with the key hidden and a file's
 * content given only by its length. The body goes out with the real key, while two masked copies
 * are made, one for the log and one for the audit row. An unreadable answer raises through
 * ResultadoDoGateway; a refused or unsent request gives false with a log line.
 */
#include "messaging/whatsgw.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "common/clock.h"
#include "common/config_ini.h"
#include "common/json_texto.h"
#include "common/log.h"
#include "common/trace.h"
#include "common/utf8.h"
#include "net/http.h"
#include "session/session.h"

namespace velkor {
namespace {

using ordered_json = nlohmann::ordered_json;

constexpr const char* kUrlPadrao = "https://app.whatsgw.com.br";
constexpr const char* kCaminhoEnvio = "/api/WhatsGw/Send";
constexpr const char* kCaminhoChecagem = "/api/WhatsGw/CheckExistNumbers";
constexpr const char* kUserAgent =
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/51.0.2704.103 Safari/537.36";
constexpr int kTimeoutGateway = 5000;  // ms, to connect and between reads

// Keys and file contents never reach the log.
std::string Oculto(const std::string&) { return "***"; }
std::string Tamanho(const std::string& base64) {
  return "*** (" + std::to_string(base64.size()) + " caracteres)";
}

// The body as the trace shows it: the same members with the secrets hidden.
std::string CorpoParaLog(ordered_json body) {
  // Both helpers take the body by value, so hiding the key here never touches the body that is
  // posted.
  body["apikey"] = Oculto(body["apikey"]);
  // Only EnviaArquivo sets message_body_mimetype, so a text keeps its message_body in the log
  // while a file's encoded content becomes just its length, e.g. "*** (1368 caracteres)".
  if (body.contains("message_body_mimetype"))
    body["message_body"] = Tamanho(body["message_body"].get<std::string>());
  return TextoJson(body);
}

// The body as the audit row keeps it: the file content stays, the key does not.
std::string CorpoParaAuditoria(ordered_json body) {
  // Unlike the log copy, message_body is kept whole for files too, so the audit row holds the sent
  // document but not the key.
  body["apikey"] = Oculto(body["apikey"]);
  return TextoJson(body);
}

// Posts one gateway request and judges its answer. "-" or "=" starts the refusal line.
bool EnviaAoGateway(const Trace& trace, TDataSession& session, const std::string& caminho,
                    const ordered_json& body, const char* prefixoRecusa) {
  ClienteHttp cliente;
  cliente.Nome = "IdHTTPWhatsGW";
  cliente.ConnectTimeout = kTimeoutGateway;
  cliente.ReadTimeout = kTimeoutGateway;
  cliente.UserAgent = kUserAgent;
  cliente.VerificaTLS = VerificaTLSConfigurado();
  cliente.CorpoParaLog = CorpoParaLog(body);
  cliente.CorpoParaAuditoria = CorpoParaAuditoria(body);

  std::string resposta;
  TDataHttp http(session);
  // The posted body is the unmasked one; false from RequisicaoHTTP means there is no answer to
  // judge, so resposta is not read.
  if (!http.RequisicaoHTTP(cliente, TDataWhatsGW::UrlBase() + caminho, TextoJson(body), resposta,
                           THttpMethod::hmPost, TApi::apiWhatsappGW)) {
    AdicionaLog("=Requisição não enviada;");
    return false;
  }
  // The raw answer is noted before it is judged, so it is in the trace even when
  // ResultadoDoGateway raises on it.
  trace.Note("Response= " + resposta);
  const std::string result = ResultadoDoGateway(resposta);
  trace.Note("Result= " + result);
  // Only a result equal to "fail" in any letter case counts as refused; any other text, such as
  // "success" or an empty one, is taken as accepted.
  if (UpperCase(result) != "FAIL") {
    trace.Result(true);
    return true;
  }
  // The refusal line begins with the caller's prefix: "=" from the two sends, "-" from the number
  // check.
  AdicionaLog(std::string(prefixoRecusa) + "Resultado não confirmado. [" + UpperCase(resposta) +
              "];");
  return false;
}

}  // namespace

std::string ResultadoDoGateway(const std::string& resposta) {
  try {
    // A parse error, a missing "result" or a non-object answer (at) and a non-text result (get)
    // all throw nlohmann::json::exception subclasses; each becomes one runtime_error carrying the
    // library's message.
    return ordered_json::parse(resposta).at("result").get<std::string>();
  } catch (const nlohmann::json::exception& e) {
    throw std::runtime_error("Resposta inválida do gateway (" + std::string(e.what()) + ")");
  }
}

TDataWhatsGW::TDataWhatsGW(TDataSession& session) : TDataPadrao(session, "DataWhatsGW") {}

std::string TDataWhatsGW::UrlBase() {
  std::string url = Trim(ParametroIni("INSTALACAO", "WhatsGWUrl", kUrlPadrao, false));
  if (url.empty()) url = kUrlPadrao;
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

bool TDataWhatsGW::EnviaTexto(const std::string& Fapikey, const std::string& Fphone_number,
                              const std::string& Fcontact_phone_number,
                              const std::string& Fmessage_body,
                              const std::string& Fmessage_custom_id) {
  Trace trace(Method("EnviaTexto"));
  trace.Note("apikey= " + Oculto(Fapikey));
  trace.Note("phone_number= " + Fphone_number);
  trace.Note("contact_phone_number= " + Fcontact_phone_number);
  trace.Note("message_body= " + Fmessage_body);
  trace.Note("message_custom_id= " + Fmessage_custom_id);
  ordered_json body;
  body["apikey"] = Fapikey;
  body["phone_number"] = Fphone_number;
  body["contact_phone_number"] = Fcontact_phone_number;
  body["message_custom_id"] = Fmessage_custom_id;
  body["message_type"] = "text";
  body["message_body"] = Fmessage_body;
  // Only the text send carries check_status, schedule and message_to_group; schedule is the moment
  // of the call as given by Now().
  body["check_status"] = "1";
  body["schedule"] = FormatDateTime("yyyy/MM/dd hh:mm:ss", Now());
  body["message_to_group"] = "0";
  return EnviaAoGateway(trace, Sessao(), kCaminhoEnvio, body, "=");
}

bool TDataWhatsGW::EnviaArquivo(const std::string& Fapikey, const std::string& Fphone_number,
                                const std::string& Fcontact_phone_number,
                                const std::string& Fmessage_custom_id,
                                const std::string& Fmessage_type,
                                const std::string& Fmessage_caption,
                                const std::string& Fmessage_body_mimetype,
                                const std::string& Fmessage_body_filename,
                                const std::string& Fmessage_body) {
  Trace trace(Method("EnviaArquivo"));
  trace.Note("apikey= " + Oculto(Fapikey));
  trace.Note("phone_number= " + Fphone_number);
  trace.Note("contact_phone_number= " + Fcontact_phone_number);
  // message_body is the file's encoded content, so only its length is noted; caption and file name
  // are noted as given.
  trace.Note("message_body= " + Tamanho(Fmessage_body));
  trace.Note("message_custom_id= " + Fmessage_custom_id);
  trace.Note("Fmessage_type= " + Fmessage_type);
  trace.Note("Fmessage_caption= " + Fmessage_caption);
  trace.Note("Fmessage_body_mimetype= " + Fmessage_body_mimetype);
  trace.Note("Fmessage_body_filename= " + Fmessage_body_filename);
  ordered_json body;
  body["apikey"] = Fapikey;
  body["phone_number"] = Fphone_number;
  body["contact_phone_number"] = Fcontact_phone_number;
  body["message_custom_id"] = Fmessage_custom_id;
  body["message_type"] = Fmessage_type;
  body["message_caption"] = Fmessage_caption;
  body["message_body_mimetype"] = Fmessage_body_mimetype;
  body["message_body_filename"] = Fmessage_body_filename;
  body["message_body"] = Fmessage_body;
  return EnviaAoGateway(trace, Sessao(), kCaminhoEnvio, body, "=");
}

bool TDataWhatsGW::CheckExistNumbers(const std::string& Fapikey, const std::string& Fphone_number,
                                     const std::string& Fnumbers) {
  Trace trace(Method("CheckExistNumbers"));
  trace.Note("apikey= " + Oculto(Fapikey));
  trace.Note("phone_number= " + Fphone_number);
  trace.Note("Fnumbers= " + Fnumbers);
  ordered_json body;
  body["apikey"] = Fapikey;
  body["phone_number"] = Fphone_number;
  body["numbers"] = Fnumbers;
  // The number check uses its own path and the "-" refusal prefix; the numbers string goes to the
  // gateway unchanged.
  return EnviaAoGateway(trace, Sessao(), kCaminhoChecagem, body, "-");
}

}  // namespace velkor
