/*
 * Sends one command to the web API and keeps a database record of each exchange. EnviaComando
 * fills a TApiWeb from person 1's data and the INSTALACAO settings and builds the request JSON.
 * ApiWebClientHttpTransmiteRequisicao then numbers the request from GEN_ID_WEBREQUISICAO, writes
 * the request rows and posts the body. On a 2xx status it passes the answer to
 * ApiWebClientHttpRecebeResposta, which parses it and writes the answer rows. Every level catches
 * exceptions and reports them through its trace and a false result. Only the parsed answer's code,
 * not the HTTP status, decides whether the command succeeded.
 */
#include "messaging/velkor_id.h"

#include <exception>

#include "common/config_ini.h"
#include "common/file_version.h"
#include "common/text.h"
#include "common/trace.h"
#include "common/utf8.h"
#include "data/database_utils.h"
#include "session/auxiliar.h"
#include "session/session.h"

namespace velkor {
namespace {

// Both the connect timeout and the read timeout of each request use this value, so a slow server
// may take this long for the connection and again between reads.
constexpr int kTimeoutWebApi = 10000;                 // ms, to connect and between reads
// Length limit given to TextoParaColunaWin1252 when the HTTP status line is stored in this column.
// The body and the other stored texts are passed without a limit.
constexpr std::size_t kTamanhoStatusLinha = 256;  // WEB_RESPOSTA.RESPOSTA

// Compares the code parsed from the answer body, not the HTTP status. Only exact text matches
// count, so "6" or "006 " are not success.
bool CodigoDeSucesso(const std::string& codigo) { return codigo == "006" || codigo == "008"; }

// Each request gets a new client. TLS verification follows the configured setting, and the content
// type declares UTF-8 JSON.
ClienteHttp ClienteDaApiWeb() {
  ClienteHttp cliente;
  cliente.Nome = "IdHTTPApiWeb";
  cliente.ConnectTimeout = kTimeoutWebApi;
  cliente.ReadTimeout = kTimeoutWebApi;
  cliente.ContentType = "application/json; charset=utf-8";
  cliente.VerificaTLS = VerificaTLSConfigurado();
  return cliente;
}

}  // namespace

TDataVelkorID::TDataVelkorID(TDataSession& session) : TDataPadrao(session, "DataVelkorID") {}

// Trimmed, so a value made only of blanks counts as not set, and EnviaComando refuses to send.
std::string TDataVelkorID::UrlBase() {
  return Trim(ParametroIni("INSTALACAO", "ApiWebUrl", "", false));
}

// Sent as written: an empty token is an empty text.
std::string TDataVelkorID::Token() { return ParametroIni("INSTALACAO", "ApiWebToken", "", false); }

// Runs its steps in this order: company check, API fields, address check, JSON, transmission, code
// check. FResposta is written only after a successful transmission. Every earlier return leaves
// the caller's value untouched.
bool TDataVelkorID::EnviaComando(TApiWeb::TComando FComando, const std::string& FConteudo,
                                 std::string& FResposta) {
  Trace trace(Method("EnviaComando"));
  trace.Detail("FComando", TComandoToStr(FComando));
  trace.Detail("FConteudo", FConteudo);
  trace.Detail("FResposta", FResposta);
  try {
    trace.Step("Prepara", "Dados do emitente");
    // Person 1 is taken as the issuing company. An Identificador of 0 or less means no company is
    // registered, and nothing is numbered or sent.
    const TPessoa emitente = Sessao().Aux().PessoaFromId(1);
    if (emitente.Identificador <= 0) {
      trace.Note("Empresa não cadastrada");
      trace.Result(false);
      return false;
    }
    trace.Step("Prepara", "Api");
    TApiWeb api;
    api.Api = TApiWeb::TApi::apiVelkorWeb;
    api.Versao = VersaoEmExecucao();
    api.Token = Token();
    // Only the digits of the CNPJ/CPF are sent: "12.345.678/0001-90" becomes "12345678000190".
    api.CNPJ = OnlyDigits(emitente.CNPJCPF);
    api.UrlBase = UrlBase();
    api.Comando = FComando;
    api.Conteudo = FConteudo;
    // Checked before anything is numbered or recorded. A missing address uses no generator value
    // and writes no row.
    if (api.UrlBase.empty()) {
      trace.Note("Endereço da API web não configurado " +
                 OndeParametroIni("INSTALACAO", "ApiWebUrl"));
      trace.Result(false);
      return false;
    }
    trace.Step("Prepara", "Conteudo");
    // Built only after every field above has been set on api.
    api.RequestJson = api.MontaRequestJson();

    trace.Step("Executa", "Envio da requisição");
    // The full URL is the base address followed by api.UrlFuncao. The 1 passed here is the METODO
    // value stored with the request; the HTTP verb actually used is POST.
    if (!ApiWebClientHttpTransmiteRequisicao(api, api.UrlBase + api.UrlFuncao, 1,
                                             api.RequestJson)) {
      trace.Note("Não foi possível transmitir a requisição");
      trace.Result(false);
      return false;
    }
    FResposta = api.ResponseJson;
    trace.Note("Verifica resposta");
    // A 2xx answer carrying any other code returns false, even though FResposta already holds its
    // body.
    if (CodigoDeSucesso(api.ConteudoResposta.Codigo)) {
      trace.Result(true);
      return true;
    }
    trace.Note("Comando não executado");
  } catch (const std::exception& e) {
    trace.Error(e.what());
  }
  trace.Result(false);
  return false;
}

// Numbers the request, records it, and only then sends it. The request rows therefore exist even
// when the send fails or the server never answers.
bool TDataVelkorID::ApiWebClientHttpTransmiteRequisicao(TApiWeb& FApiWeb, const std::string& FURL,
                                                        int FMetodo, const std::string& FBody) {
  Trace trace(Method("ApiWebClientHttpTransmiteRequisicao"));
  trace.Detail("FURL", FURL);
  trace.Detail("FBody", EnvelopeSemToken(FBody));
  trace.Detail("FMetodo", FMetodo);
  trace.Step("Prepara", "Conteúdo da requisição");
  try {
    // One generator value per call. This idc links the request rows, the answer rows and the
    // number placed in the body.
    const std::int32_t idc = NovoID(ConDADOS(), "GEN_ID_WEBREQUISICAO", 1);
    // The numbered body, not FBody, is what gets recorded and sent.
    const std::string corpo = NumeraRequisicao(FBody, idc);

    trace.Step("Registra", "Dados da requisição");
    trace.Detail("Idc da requisição", idc);
    // If recording throws, nothing is sent and the catch below returns false.
    RegistraRequisicao(idc, FMetodo, FURL, corpo);

    trace.Detail("URL", FURL);
    trace.Step("Prepara", "Componente de envio");
    const ClienteHttp cliente = ClienteDaApiWeb();
    trace.Step("Transmite", "Requisição http");
    // JsonTratado changes only the body that is sent. The recorded body is corpo as it was before
    // this call.
    const RespostaHttp retorno =
        EnviaRequisicaoHttp(cliente, FURL, THttpMethod::hmPost, JsonTratado(corpo));
    // Set before the status check, so even a rejected answer's body reaches FApiWeb.
    FApiWeb.ResponseJson = retorno.Corpo;
    trace.Detail("Retorno", std::to_string(retorno.Codigo) + " - " + retorno.StatusLinha);
    // Only statuses 200 to 299 pass: 204 is accepted, 301 and 500 are refused. A refused status
    // writes no answer rows.
    if (retorno.Codigo < 200 || retorno.Codigo > 299) {
      trace.Note("Requisição não processada");
      trace.Result(false);
      return false;
    }
    trace.Step("Verifica", "Resposta da requisição http");
    // The client is passed on only so its name appears in the next trace.
    const bool recebida = ApiWebClientHttpRecebeResposta(FApiWeb, cliente, retorno, idc);
    if (!recebida) trace.Note("Erro ao receber resposta da requisição");
    trace.Result(recebida);
    return recebida;
  } catch (const std::exception& e) {
    trace.Error(e.what());
    trace.Result(false);
    return false;
  }
}

// A parse failure leaves ConteudoResposta with the value it held before and keeps the result
// false. The code check below still uses that older value.
bool TDataVelkorID::ApiWebClientHttpRecebeResposta(TApiWeb& FApiWeb, const ClienteHttp& FIdHTTP,
                                                   const RespostaHttp& FRetorno,
                                                   std::int32_t FIdcRequisicao) {
  Trace trace(Method("ApiWebClientHttpRecebeResposta"));
  trace.Detail("FIdHTTP", FIdHTTP.Nome);
  trace.Detail("FIdcRequisicao", FIdcRequisicao);
  trace.Step("Verifica", "Conteudo da resposta");
  bool recebida = false;
  try {
    FApiWeb.ConteudoResposta = LeConteudoResposta(FApiWeb.ResponseJson);
    FApiWeb.IdwRequisicao = FApiWeb.ConteudoResposta.IdwRequisicao;
    recebida = true;
  } catch (const std::exception& e) {
    trace.Error(e.what());
  }
  trace.Step("Exibe", "Mensagem de retorno do servidor");
  const TConteudoResposta& conteudo = FApiWeb.ConteudoResposta;
  // A blank or all-space code writes no answer rows. The result is then only whether parsing
  // worked, and EnviaComando still refuses the empty code.
  if (Trim(conteudo.Codigo).empty()) {
    trace.Note("Resposta não informada");
    trace.Result(recebida);
    return recebida;
  }
  trace.Detail("Retorno", conteudo.Codigo + " - " + conteudo.Mensagem);
  trace.Note("Registra dados da resposta");
  trace.Detail("Idw da requisição", FApiWeb.IdwRequisicao);
  try {
    // A failure to record the answer turns the result false, even when parsing succeeded.
    RegistraResposta(FIdcRequisicao, FApiWeb.IdwRequisicao, FRetorno);
  } catch (const std::exception& e) {
    trace.Error(e.what());
    recebida = false;
  }
  trace.Result(recebida);
  return recebida;
}

// The request row and its content commit together; the content keeps no token.
void TDataVelkorID::RegistraRequisicao(std::int32_t FIdcRequisicao, int FMetodo,
                                       const std::string& FURL, const std::string& FBody) {
  // Commit is reached only after both inserts succeed. An exception in either leaves the
  // transaction uncommitted.
  Connection::Transaction transacao(ConDADOS());
  UpdateSQL(ConDADOS(),
            "INSERT INTO WEB_REQUISICAO (ID_WEBREQUISICAO, METODO, URL) VALUES (?, ?, ?); ",
            {FIdcRequisicao, FMetodo, TextoParaColunaWin1252(FURL)});
  UpdateSQL(ConDADOS(),
            "INSERT INTO WEB_REQUISICAO_CONTEUDO (ID_WEBREQUISICAO, CONTEUDO) VALUES (?, ?); ",
            {FIdcRequisicao, TextoParaColunaWin1252(EnvelopeSemToken(FBody))});
  transacao.Commit();
}

// The answer row and its body, together for the same reasons.
void TDataVelkorID::RegistraResposta(std::int32_t FIdcRequisicao, std::int32_t FIdwRequisicao,
                                     const RespostaHttp& FRetorno) {
  // The HTTP status is stored as text (200 becomes "200"). The status line is limited to
  // kTamanhoStatusLinha, and the server's id comes from the parsed answer.
  Connection::Transaction transacao(ConDADOS());
  UpdateSQL(ConDADOS(),
            "INSERT INTO WEB_RESPOSTA (ID_WEBREQUISICAO, IDW_RESPOSTA, CODIGO, RESPOSTA) "
            "VALUES (?, ?, ?, ?); ",
            {FIdcRequisicao, FIdwRequisicao, std::to_string(FRetorno.Codigo),
             TextoParaColunaWin1252(FRetorno.StatusLinha, kTamanhoStatusLinha)});
  UpdateSQL(ConDADOS(),
            "INSERT INTO WEB_RESPOSTA_CONTEUDO (ID_WEBREQUISICAO, CONTEUDO) VALUES (?, ?); ",
            {FIdcRequisicao, TextoParaColunaWin1252(FRetorno.Corpo)});
  transacao.Commit();
}

}  // namespace velkor
