#pragma once
// The audited HTTP request: every request the suite makes to an outside API gets a number,
// and its target, method, URL and body are recorded in API_REQUISICAO (and
// API_REQUISICAO_CORPO) before it is sent; a 2xx answer is recorded in
// API_REQUISICAO_RESPOSTA. The caller prepares the client (time-outs, headers, user agent,
// TLS); the helper sends, judges the status and hands the response body back.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/apis.h"
#include "common/secret.h"
#include "session/padrao.h"

namespace velkor {

// An answer body is kept in memory, logged and stored in the audit rows whole: a longer
// one is refused while it arrives (the default of ClienteHttp::TamanhoMaximoResposta).
inline constexpr std::size_t kTamanhoMaximoResposta = 1024 * 1024;

// The whole request's limit unless the caller sets another: far above what the callers'
// own limits need (5 s to connect and between reads for the gateway, 3 s and 10 s for the
// central server), yet a peer that trickles one byte a second frees the thread.
inline constexpr int kTempoTotalPadrao = 120000;  // ms

// The request body adds one second to the limit per this many bytes, the time to send it
// on a slow line (a 100 MB document as Base64 gets about 35 minutes more).
inline constexpr std::size_t kBytesPorSegundoDeEnvio = 64 * 1024;

// The settings of one HTTP client, filled by the caller for its requests.
struct ClienteHttp {
  std::string Nome = "IdHTTP";  // the client's name in trace lines
  int ConnectTimeout = 0;       // ms to establish the connection; 0 = no limit of our own
  int ReadTimeout = 0;          // ms without any byte moving before giving up; 0 = none
  int TempoTotal = kTempoTotalPadrao;  // ms for the whole request, plus the body's share
  std::string UserAgent;        // empty: no User-Agent header
  std::string ContentType;      // empty: no Content-Type header
  std::vector<std::pair<std::string, std::string>> Headers;  // extra request headers
  std::string Usuario, Senha;   // HTTP basic authentication when Usuario is not empty
  bool VerificaTLS = true;      // verify HTTPS peers against the system's CA store
  // PEM file of the CAs that HTTPS peers are verified against instead of the system's
  // store; empty: the system's store.
  std::string CadeiaCA;
  // A TLS client certificate with its key: the bytes of a PKCS#12 file, handed to the TLS
  // library from memory (never written to disk), and its password (never logged).
  std::string CertificadoPkcs12;
  std::string SenhaCertificado;
  // The longest answer body taken; a longer one is refused while it arrives.
  std::size_t TamanhoMaximoResposta = kTamanhoMaximoResposta;
  bool SegueRedirecionamento = false;
  // What the trace shows instead of the request body (for bodies holding keys or whole
  // files); empty: the body itself.
  std::string CorpoParaLog;
  // What the audit row API_REQUISICAO_CORPO keeps instead of the body (a body holding a key:
  // the same body with the key hidden); empty: the body itself.
  std::string CorpoParaAuditoria;

  // The passwords and the certificate are wiped with each copy of the settings.
  ~ClienteHttp() {
    WipeSecret(Senha);
    WipeSecret(CertificadoPkcs12);
    WipeSecret(SenhaCertificado);
  }
};

// The answer of one request: the final status and its status line as received
// ("HTTP/1.1 200 OK"), and the body (empty for the methods whose content is discarded).
struct RespostaHttp {
  long Codigo = 0;
  std::string StatusLinha;
  std::string Corpo;
};

// A request that got no answer: refused, unreachable, time-out, TLS, an answer body longer
// than the client's TamanhoMaximoResposta. The operations that the suite defines as false
// for a peer that cannot be reached catch this one, never a failure of their own.
class ErroDeTransporte : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A request body made while it is sent (a file encoded on the way), never held whole: its
// size is known before the first byte goes, its bytes are taken in order, once.
class CorpoEmFluxo {
 public:
  virtual ~CorpoEmFluxo() = default;
  // The whole body's size, sent as its Content-Length.
  virtual std::uint64_t Tamanho() const = 0;
  // Writes the next bytes at destino, at most espaco, and says how many: never 0 before
  // Tamanho bytes were given. A failure throws.
  virtual std::size_t Le(char* destino, std::size_t espaco) = 0;
};

// Sends one request and waits for the answer. A transport failure raises ErroDeTransporte
// with its message; any status is an answer.
// hmConnect is not a request this client makes: it raises std::invalid_argument.
RespostaHttp EnviaRequisicaoHttp(const ClienteHttp& FCliente, const std::string& FURL,
                                 THttpMethod FMethod, const std::string& FBody);
// The same with a body made while it is sent. A failure of the body ends the request with
// the body cut short (the peer never gets a whole one) and reaches the caller as it was
// thrown, not as ErroDeTransporte.
RespostaHttp EnviaRequisicaoHttp(const ClienteHttp& FCliente, const std::string& FURL,
                                 THttpMethod FMethod, CorpoEmFluxo& FCorpo);

// Opens a connection to the URL's host and port as a request would (with the TLS handshake
// and the peer's check for https) and closes it without sending anything: empty when it
// connected within the client's ConnectTimeout, otherwise why not. Whether a peer answers,
// with no company data leaving the machine.
std::string ConfereConexaoHttp(const ClienteHttp& FCliente, const std::string& FURL);

// A text as the audit columns (Windows-1252) keep it: a character they cannot hold (an
// emoji) becomes '?' instead of refusing the whole row; cut at maximo characters for a
// column of that size.
std::string TextoParaColunaWin1252(std::string_view text, std::size_t maximo = std::string::npos);

// Initialises libcurl once in the process, before its first transfer.
void IniciaCurl();

// Whether HTTPS peers are verified: Config.ini, section INSTALACAO, key VerificaTLS
// (on unless it is 0).
bool VerificaTLSConfigurado();

std::string THttpMethodToStr(THttpMethod value);
std::string TApiToStr(TApi value);

class TDataHttp : public TDataPadrao {
 public:
  explicit TDataHttp(TDataSession& session);

  // True when the request was sent, answered with a status from 200 to 299 and its
  // response row was written; false, with the line saying why, for a transport failure or
  // another status. FResponse receives the answer for GET, POST, PUT and PATCH. A failure
  // of the database's audit rows raises.
  [[nodiscard]] bool RequisicaoHTTP(const ClienteHttp& FIdHTTP, const std::string& FURL,
                                    const std::string& FBody, std::string& FResponse,
                                    THttpMethod FMethod, TApi FApi);

  // The number of the last request drawn (0 until one is drawn in the current request).
  std::int32_t IdUltimaRequisicao() const { return idUltimaRequisicao_; }

 private:
  void RegistraRequisicao(const ClienteHttp& FIdHTTP, const std::string& FURL,
                          const std::string& FBody, THttpMethod FMethod, TApi FApi);
  void RegistraResposta(const RespostaHttp& resposta);

  std::int32_t idUltimaRequisicao_ = 0;
};

}  // namespace velkor
