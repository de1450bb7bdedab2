#include "net/http.h"

#include <curl/curl.h>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "common/config_ini.h"
#include "common/text.h"
#include "common/trace.h"
#include "common/utf8.h"
#include "data/database_utils.h"
#include "net/curl_recursos.h"
#include "session/session.h"

namespace velkor {
void IniciaCurl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

namespace {

using Clock = std::chrono::steady_clock;

// libcurl's upload buffer for a streamed body (its default is 64 KiB): fewer, larger reads
// of the body and writes to the socket.
constexpr long kBufferDoFluxo = 512 * 1024;

// What the transfer callbacks fill in and watch.
struct Transferencia {
  std::string statusLinha, corpo;
  long readTimeout = 0;
  std::size_t tamanhoMaximo = kTamanhoMaximoResposta;
  Clock::time_point ultimoMovimento = Clock::now();
  curl_off_t movidos = -1;
  bool tempoEsgotado = false;
  bool respostaGrandeDemais = false;
  // A body made while it is sent, how much of it went, and its failure (raised once
  // libcurl is out of the way: no exception crosses its C frames).
  CorpoEmFluxo* fluxo = nullptr;
  std::uint64_t fluxoEnviado = 0;
  std::exception_ptr falhaDoFluxo;
};

size_t RecebeCabecalho(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transferencia*>(user);
  std::string_view line(data, size * count);
  // Every response (an interim 100, a redirect, the final one) starts with its status line.
  if (line.substr(0, 5) == "HTTP/") t->statusLinha = TrimRight(line);
  return size * count;
}

// Taking less than was given stops the transfer (CURLE_WRITE_ERROR).
size_t RecebeCorpo(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transferencia*>(user);
  if (size * count > t->tamanhoMaximo - t->corpo.size()) {
    t->respostaGrandeDemais = true;
    return 0;
  }
  t->corpo.append(data, size * count);
  return size * count;
}

// The streamed body's next bytes. A failure aborts the transfer: the body stays short of
// its Content-Length, so the peer never takes it as whole.
size_t LeFluxo(char* destino, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transferencia*>(user);
  try {
    const std::size_t n = t->fluxo->Le(destino, size * count);
    t->fluxoEnviado += n;
    if (n == 0 && t->fluxoEnviado < t->fluxo->Tamanho())
      throw std::logic_error("Corpo da requisição terminou em " +
                             std::to_string(t->fluxoEnviado) + " de " +
                             std::to_string(t->fluxo->Tamanho()) + " bytes");
    return n;
  } catch (...) {
    t->falhaDoFluxo = std::current_exception();
    return CURL_READFUNC_ABORT;
  }
}

// The read time-out: the transfer gives up when no byte has moved for that long.
int AcompanhaTransferencia(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
  auto* t = static_cast<Transferencia*>(user);
  if (t->readTimeout <= 0) return 0;
  Clock::time_point agora = Clock::now();
  if (dlnow + ulnow != t->movidos) {
    t->movidos = dlnow + ulnow;
    t->ultimoMovimento = agora;
    return 0;
  }
  if (agora - t->ultimoMovimento >= std::chrono::milliseconds(t->readTimeout)) {
    t->tempoEsgotado = true;
    return 1;
  }
  return 0;
}

const char* NomeDoMetodo(THttpMethod method) {
  switch (method) {
    case THttpMethod::hmHead:
      return "HEAD";
    case THttpMethod::hmGet:
      return "GET";
    case THttpMethod::hmPost:
      return "POST";
    case THttpMethod::hmOptions:
      return "OPTIONS";
    case THttpMethod::hmTrace:
      return "TRACE";
    case THttpMethod::hmPut:
      return "PUT";
    case THttpMethod::hmDelete:
      return "DELETE";
    case THttpMethod::hmConnect:
      return "CONNECT";
    case THttpMethod::hmPatch:
      return "PATCH";
  }
  return "GET";
}

bool LevaCorpo(THttpMethod method) {
  return method == THttpMethod::hmPost || method == THttpMethod::hmPut ||
         method == THttpMethod::hmPatch;
}

// The methods whose answer is handed back to the caller (the others discard it).
bool DevolveCorpo(THttpMethod method) { return method == THttpMethod::hmGet || LevaCorpo(method); }

long TempoTotalDaRequisicao(const ClienteHttp& cliente, std::uint64_t tamanhoDoCorpo) {
  return long(cliente.TempoTotal) + long(tamanhoDoCorpo * 1000 / kBytesPorSegundoDeEnvio);
}

// The failure as the caller reports it: the limits of our own by name, else libcurl's text.
[[noreturn]] void FalhaDeTransporte(CURL* c, CURLcode code, const Transferencia& t,
                                    const ClienteHttp& cliente, long tempoTotal, const char* erro) {
  if (t.tempoEsgotado)
    throw ErroDeTransporte("Tempo de leitura esgotado (" + std::to_string(cliente.ReadTimeout) +
                           " ms)");
  if (t.respostaGrandeDemais)
    throw ErroDeTransporte("Resposta maior que " + std::to_string(t.tamanhoMaximo) +
                           " bytes, recebimento interrompido");
  curl_off_t conectado = 0;
  curl_easy_getinfo(c, CURLINFO_CONNECT_TIME_T, &conectado);
  if (code == CURLE_OPERATION_TIMEDOUT && conectado > 0)
    throw ErroDeTransporte("Tempo total da requisição esgotado (" + std::to_string(tempoTotal) +
                           " ms)");
  throw ErroDeTransporte(erro[0] ? erro : curl_easy_strerror(code));
}

// The CA file and the client certificate of the client, when it has them. The certificate
// goes to the TLS library as a blob that libcurl does not copy (the settings outlive the
// handle, and only they hold it, to be wiped with them); no file holds it.
void ConfiguraTLS(CURL* c, const ClienteHttp& cliente) {
  if (!cliente.CadeiaCA.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, cliente.CadeiaCA.c_str());
  if (cliente.CertificadoPkcs12.empty()) return;
  curl_blob certificado{const_cast<char*>(cliente.CertificadoPkcs12.data()),
                        cliente.CertificadoPkcs12.size(), CURL_BLOB_NOCOPY};
  curl_easy_setopt(c, CURLOPT_SSLCERT_BLOB, &certificado);
  curl_easy_setopt(c, CURLOPT_SSLCERTTYPE, "P12");
  curl_easy_setopt(c, CURLOPT_KEYPASSWD, cliente.SenhaCertificado.c_str());
}

}  // namespace

std::string TextoParaColunaWin1252(std::string_view text, std::size_t maximo) {
  std::string bytes = Utf8ToWindows1252(text);
  if (bytes.size() > maximo) bytes.resize(maximo);
  return Windows1252ToUtf8(bytes);
}

namespace {

// Sends one request; defineCorpo gives the handle its body, of tamanhoDoCorpo bytes, for
// the methods that carry one.
RespostaHttp Envia(const ClienteHttp& FCliente, const std::string& FURL, THttpMethod FMethod,
                   std::uint64_t tamanhoDoCorpo,
                   const std::function<void(CURL*, Transferencia&)>& defineCorpo) {
  if (FMethod == THttpMethod::hmConnect)
    throw std::invalid_argument("Método CONNECT não é enviado como requisição");
  IniciaCurl();
  std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
  if (!curl) throw std::runtime_error("Cliente HTTP não pôde ser criado");
  CURL* c = curl.get();
  Transferencia t;
  t.readTimeout = FCliente.ReadTimeout;
  t.tamanhoMaximo = FCliente.TamanhoMaximoResposta;
  char erro[CURL_ERROR_SIZE] = "";

  curl_easy_setopt(c, CURLOPT_URL, FURL.c_str());
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, erro);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, RecebeCabecalho);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, RecebeCorpo);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, AcompanhaTransferencia);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  if (FCliente.ConnectTimeout > 0)
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(FCliente.ConnectTimeout));
  const long tempoTotal = TempoTotalDaRequisicao(FCliente, tamanhoDoCorpo);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, tempoTotal);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, FCliente.VerificaTLS ? 1L : 0L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, FCliente.VerificaTLS ? 2L : 0L);
  ConfiguraTLS(c, FCliente);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, FCliente.SegueRedirecionamento ? 1L : 0L);
  if (!FCliente.UserAgent.empty())
    curl_easy_setopt(c, CURLOPT_USERAGENT, FCliente.UserAgent.c_str());
  if (!FCliente.Usuario.empty()) {
    curl_easy_setopt(c, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC));
    curl_easy_setopt(c, CURLOPT_USERNAME, FCliente.Usuario.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, FCliente.Senha.c_str());
  }

  // Only the headers the caller set: no content type of the library's own, no
  // "Expect: 100-continue" round trip before large bodies.
  std::unique_ptr<curl_slist, CurlFree> cabecalhos;
  auto adiciona = [&](const std::string& header) {
    curl_slist* lista = curl_slist_append(cabecalhos.get(), header.c_str());
    if (!lista) throw std::runtime_error("Cabeçalho HTTP não pôde ser criado");
    (void)cabecalhos.release();  // the same list, now longer
    cabecalhos.reset(lista);
  };
  adiciona(FCliente.ContentType.empty() ? "Content-Type:"
                                        : "Content-Type: " + FCliente.ContentType);
  adiciona("Expect:");
  for (const auto& [nome, valor] : FCliente.Headers) adiciona(nome + ": " + valor);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, cabecalhos.get());

  switch (FMethod) {
    case THttpMethod::hmHead:
      curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
      break;
    case THttpMethod::hmGet:
      curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
      break;
    default:
      curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, NomeDoMetodo(FMethod));
      break;
  }
  if (LevaCorpo(FMethod)) defineCorpo(c, t);

  CURLcode code = curl_easy_perform(c);
  if (t.falhaDoFluxo) std::rethrow_exception(t.falhaDoFluxo);
  if (code != CURLE_OK) FalhaDeTransporte(c, code, t, FCliente, tempoTotal, erro);
  RespostaHttp resposta;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &resposta.Codigo);
  resposta.StatusLinha = std::move(t.statusLinha);
  if (DevolveCorpo(FMethod)) resposta.Corpo = std::move(t.corpo);
  return resposta;
}

}  // namespace

RespostaHttp EnviaRequisicaoHttp(const ClienteHttp& FCliente, const std::string& FURL,
                                 THttpMethod FMethod, const std::string& FBody) {
  return Envia(FCliente, FURL, FMethod, FBody.size(), [&](CURL* c, Transferencia&) {
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(FBody.size()));
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, FBody.data());
  });
}

RespostaHttp EnviaRequisicaoHttp(const ClienteHttp& FCliente, const std::string& FURL,
                                 THttpMethod FMethod, CorpoEmFluxo& FCorpo) {
  return Envia(FCliente, FURL, FMethod, FCorpo.Tamanho(), [&](CURL* c, Transferencia& t) {
    t.fluxo = &FCorpo;
    curl_easy_setopt(c, CURLOPT_POST, 1L);  // the body from the read function
    curl_easy_setopt(c, CURLOPT_READFUNCTION, LeFluxo);
    curl_easy_setopt(c, CURLOPT_READDATA, &t);
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(FCorpo.Tamanho()));
    curl_easy_setopt(c, CURLOPT_UPLOAD_BUFFERSIZE, kBufferDoFluxo);
  });
}

std::string ConfereConexaoHttp(const ClienteHttp& FCliente, const std::string& FURL) {
  IniciaCurl();
  std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
  if (!curl) throw std::runtime_error("Cliente HTTP não pôde ser criado");
  CURL* c = curl.get();
  char erro[CURL_ERROR_SIZE] = "";
  curl_easy_setopt(c, CURLOPT_URL, FURL.c_str());
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, erro);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_CONNECT_ONLY, 1L);  // the connection, never a request
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(FCliente.ConnectTimeout));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(FCliente.ConnectTimeout));
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, FCliente.VerificaTLS ? 1L : 0L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, FCliente.VerificaTLS ? 2L : 0L);
  ConfiguraTLS(c, FCliente);
  const CURLcode code = curl_easy_perform(c);
  if (code == CURLE_OK) return "";
  return erro[0] != '\0' ? std::string(erro) : std::string(curl_easy_strerror(code));
}

bool VerificaTLSConfigurado() {
  return Trim(ParametroIni("INSTALACAO", "VerificaTLS", "1", false)) != "0";
}

std::string THttpMethodToStr(THttpMethod value) {
  switch (value) {
    case THttpMethod::hmHead:
      return "hmHead";
    case THttpMethod::hmGet:
      return "hmGet";
    case THttpMethod::hmPost:
      return "hmPost";
    case THttpMethod::hmOptions:
      return "hmOptions";
    case THttpMethod::hmTrace:
      return "hmTrace";
    case THttpMethod::hmPut:
      return "hmPut";
    case THttpMethod::hmDelete:
      return "hmDelete";
    case THttpMethod::hmConnect:
      return "hmConnect";
    case THttpMethod::hmPatch:
      return "hmPatch";
  }
  return std::to_string(int(value));
}

std::string TApiToStr(TApi value) {
  switch (value) {
    case TApi::apiNenhuma:
      return "apiNenhuma";
    case TApi::apiVelkor:
      return "apiVelkor";
    case TApi::apiConnectZap:
      return "apiConnectZap";
    case TApi::apiWhatsappGW:
      return "apiWhatsappGW";
    case TApi::apiGoogleFCM:
      return "apiGoogleFCM";
    case TApi::apiReceitaWS:
      return "apiReceitaWS";
  }
  return std::to_string(int(value));
}

TDataHttp::TDataHttp(TDataSession& session) : TDataPadrao(session, "DataHttp") {}

// The request row and its body row go in one transaction: no request is recorded without
// its body, and one commit costs one synchronous write instead of two. The numbers are
// bound like the texts, so the statements are prepared once per connection.
void TDataHttp::RegistraRequisicao(const ClienteHttp& FIdHTTP, const std::string& FURL,
                                   const std::string& FBody, THttpMethod FMethod, TApi FApi) {
  Connection::Transaction transacao(ConDADOS());
  UpdateSQL(ConDADOS(),
            "INSERT INTO API_REQUISICAO (ID_APIREQUISICAO, API, METODO, URL) VALUES (?, ?, ?, ?); ",
            {idUltimaRequisicao_, int(FApi), int(FMethod), FURL});
  if (!Trim(FBody).empty())
    UpdateSQL(ConDADOS(),
              "INSERT INTO API_REQUISICAO_CORPO (ID_APIREQUISICAO, TXT) VALUES (?, ?); ",
              {idUltimaRequisicao_, TextoParaColunaWin1252(FIdHTTP.CorpoParaAuditoria.empty()
                                                         ? FBody
                                                         : FIdHTTP.CorpoParaAuditoria)});
  transacao.Commit();
}

// The response row and its body, together for the same reasons.
void TDataHttp::RegistraResposta(const RespostaHttp& resposta) {
  Connection::Transaction transacao(ConDADOS());
  UpdateSQL(ConDADOS(),
            "INSERT INTO API_REQUISICAO_RESPOSTA (ID_APIREQUISICAO, CODIGO, RESPOSTA) "
            "VALUES (?, ?, ?); ",
            {idUltimaRequisicao_, std::to_string(resposta.Codigo),
             TextoParaColunaWin1252(resposta.StatusLinha)});
  // Only an answer actually received is recorded as the response body.
  if (!Trim(resposta.Corpo).empty())
    UpdateSQL(
        ConDADOS(),
        "UPDATE API_REQUISICAO_RESPOSTA SET CORPOTXT = ? WHERE ID_APIREQUISICAO = ?; ",
        {TextoParaColunaWin1252(resposta.Corpo), idUltimaRequisicao_});
  transacao.Commit();
}

bool TDataHttp::RequisicaoHTTP(const ClienteHttp& FIdHTTP, const std::string& FURL,
                               const std::string& FBody, std::string& FResponse,
                               THttpMethod FMethod, TApi FApi) {
  idUltimaRequisicao_ = 0;
  Trace trace(Method("RequisicaoHTTP"));
  trace.Detail("FIdHTTP", FIdHTTP.Nome);
  trace.Detail("FURL", FURL);
  trace.Detail("FBody", FIdHTTP.CorpoParaLog.empty() ? FBody : FIdHTTP.CorpoParaLog);
  trace.Detail("FResponse", FResponse);
  trace.Detail("FMethod", THttpMethodToStr(FMethod));
  trace.Detail("FApi", TApiToStr(FApi));
  trace.Step("Prepara", "Corpo da requisição");
  const std::string corpo = JsonTratado(FBody);

  idUltimaRequisicao_ = NovoID(ConDADOS(), "GEN_ID_APIREQUISICAO", 1);
  trace.Detail("Id. da requisição", idUltimaRequisicao_);
  RegistraRequisicao(FIdHTTP, FURL, FBody, FMethod, FApi);

  trace.Step("Transmite", "Requisição HTTP");
  RespostaHttp resposta;  // CONNECT is never sent: no status, so not processed below
  if (FMethod != THttpMethod::hmConnect) {
    // A peer that cannot be reached is the request's "no"; the request row stays.
    try {
      resposta = EnviaRequisicaoHttp(FIdHTTP, FURL, FMethod, corpo);
    } catch (const ErroDeTransporte& e) {
      trace.Error(e.what());
      return false;
    }
  }
  if (DevolveCorpo(FMethod)) FResponse = resposta.Corpo;
  trace.Detail("Retorno", std::to_string(resposta.Codigo) + " - " + resposta.StatusLinha);

  if (resposta.Codigo < 200 || resposta.Codigo > 299) {
    trace.Note("Requisição não processada");
    return false;
  }
  trace.Step("Registra", "Dados do retorno");
  RegistraResposta(resposta);
  trace.Result(true);
  return true;
}

}  // namespace velkor
