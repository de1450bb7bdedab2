/*
 * Records WhatsApp messages, either text or file, and sends them through the API set in the
 * WHATSAPP_CONFIG row. The configuration row is loaded lazily into cdsConfig_ and read by the
 * small accessors; SetIdConf switches it to a message's own configuration before sending.
 * Recording checks both phone numbers and takes an id from GEN_ID_WHATSAPPMSG into
 * FWhatsappMesgId. It then writes the message row and its content row in one transaction. Sending
 * reserves the message, reads its rows, calls the gateway and sets ENVIADO = 1. GravaEEnvia joins
 * recording and sending for callers, and the pending run resends recent unsent messages one by
 * one.
 */
#include "messaging/whatsapp.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <optional>
#include <set>
#include <stdexcept>
#include <utility>

#include "common/base64.h"
#include "common/beneath.h"
#include "common/config_ini.h"
#include "common/files.h"
#include "common/folders.h"
#include "common/log.h"
#include "session/telefone.h"
#include "common/process.h"
#include "common/text.h"
#include "common/trace.h"
#include "common/unique_fd.h"
#include "common/utf8.h"
#include "data/data_one.h"
#include "data/database_utils.h"
#include "net/http.h"
#include "messaging/whatsgw.h"
#include "queue/reserva.h"
#include "session/equipamento.h"
#include "session/parametro.h"
#include "session/session.h"

namespace velkor {

namespace {

// Numbers shorter than this are normalised (when asked) and may be refused.
constexpr std::size_t kTamanhoFoneCompleto = 12;

// Pause after each message the pending-message run sent, so the gateway is not flooded.
constexpr int kPausaEntreEnvios = 100;

// Values stored in WHATSAPP_MENSAGEM.TIPO. Sending handles only these two; a message of any other
// type skips the gateway and is simply marked sent.
enum TipoMensagem : int { tipoTexto = 0, tipoArquivo = 1 };

// Columns of the one-row dataset that GravaMensagem fills and writes. ENVIADO is not among them,
// so this code never sets it when a message is recorded.
const std::vector<std::string> kColunasMensagem = {"ID_WHATSAPPMSG", "ID_CONFIGWHATS",
                                                   "ID_EMITENTE",    "TIPO",
                                                   "DATAHORA",       "DE",
                                                   "PARA"};

// Holds the given columns and no rows; callers Append the single row they write.
Dataset TabelaVazia(const std::vector<std::string>& colunas) {
  std::vector<Column> columns;
  for (const auto& nome : colunas) columns.push_back(Column{nome, "", nome});
  return Dataset(std::move(columns));
}

// Returns an empty text when the query failed or found no row, so a message without a text or file
// row goes on with "" instead of failing here.
std::string PrimeiroTexto(const std::optional<Dataset>& rows, const std::string& coluna) {
  if (!rows || rows->IsEmpty()) return "";
  return rows->FieldByName(coluna).AsString();
}

// The largest file a message sends: the gateway's own limit for documents.
constexpr std::uint64_t kWhatsappArquivoMaximoPadrao = 104857600;

// Read from INSTALACAO/WhatsappArquivoMaximo, with the gateway constant above as the default.
std::uint64_t ArquivoMaximo() {
  return ParametroIniLimite("INSTALACAO", "WhatsappArquivoMaximo", kWhatsappArquivoMaximoPadrao);
}

// The folders a file message is read from: the documents folder, where the desktops write
// the files they send, and the folders Config.ini INSTALACAO/WhatsappPastasArquivos names
// (";" between them), never the installation's protected places.
Confinement PastasDosArquivos() {
  // The documents folder always comes first. Blank entries are skipped, and relative ones are
  // logged and skipped: "saida/pdf" is ignored, while "/srv/saida" is kept.
  Confinement pastas;
  pastas.roots.push_back(PastaUsuarioDocumentos());
  const std::string lista = ParametroIni("INSTALACAO", "WhatsappPastasArquivos", "", false);
  for (const std::string& item : SplitStringAux(";", lista, 0)) {
    const std::string pasta = Trim(item);
    if (pasta.empty()) continue;
    if (pasta.front() != '/') {
      AdicionaLog("-Pasta " + pasta + " ignorada " +
                  OndeParametroIni("INSTALACAO", "WhatsappPastasArquivos") +
                  ": não é um caminho absoluto;");
      continue;
    }
    pastas.roots.push_back(pasta);
  }
  // The exec folder and the installed certificates folder become forbidden places, even when a
  // root contains them.
  pastas.forbidden = ForbiddenPlacesOf(PastaExec(), PastaCertificadosInstalados());
  return pastas;
}

// Opens the file a message names beneath its folders. False with the reason when the path
// lies outside them, in a protected place, or ends in a link; a file beneath them that
// cannot be opened (missing, no permission) throws, as any file that cannot be read.
[[nodiscard]] bool AbreArquivoDaMensagem(const std::string& caminho, UniqueFd& fd,
                                         std::string& recusa) {
  // The folder list is rebuilt on every call, so a change to Config.ini applies from the next file
  // on.
  const Confinement pastas = PastasDosArquivos();
  // Non-blocking: opening a FIFO does not wait for a writer; it is refused when read.
  if (OpenBeneath(pastas, caminho, O_RDONLY | O_NONBLOCK, 0, fd, recusa)) return true;
  // OpenBeneath failed, so the cause decides the outcome. A path outside the folders returns false
  // with OpenBeneath's reason still in recusa.
  std::string fora;
  if (!IsBeneath(pastas, caminho, fora)) return false;
  struct stat info {};
  // lstat examines the link itself rather than its target, so a link inside the folders is refused
  // and never followed.
  if (::lstat(caminho.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
    recusa = "é um link simbólico";
    return false;
  }
  // Any other failure inside the folders throws. EnviaArquivo turns this into an error that stops
  // the pending run.
  throw std::runtime_error(recusa);
}

// The last component of a path.
std::string NomeDoArquivo(const std::string& caminho) {
  // Accepts both separators: "a\\b/c.pdf" gives "c.pdf". A path without a separator is returned
  // whole, and a trailing separator gives "".
  std::size_t barra = caminho.find_last_of("/\\");
  return barra == std::string::npos ? caminho : caminho.substr(barra + 1);
}

}  // namespace

// Only the lowercase ".pdf" suffix matches, so "NOTA.PDF" is sent as application/octet-stream.
std::string WhatsappMimeType(const std::string& FArquivo) {
  return EndsWith(FArquivo, ".pdf") ? "application/pdf" : "application/octet-stream";
}

TDataWhatsapp::TDataWhatsapp(TDataSession& session) : TDataPadrao(session, "DataWhatsapp") {}

// ---------------------------------------------------------------------------------------
// Configuration

bool TDataWhatsapp::CarregaConfig(const std::string& metodo, const std::string& sql,
                                  const std::vector<Variant>& params) {
  // A failed query and an empty result both count as not loaded. First positions the dataset on
  // its row so that FieldByName reads it.
  Trace trace(Method(metodo));
  bool carregada = SelectSQL(cdsConfig_, ConDADOS(), sql, true, params) && !cdsConfig_.IsEmpty();
  if (carregada) cdsConfig_.First();
  trace.Result(carregada);
  return carregada;
}

// The active configuration with the lowest id.
bool TDataWhatsapp::ConsultaConfig() {
  return CarregaConfig("ConsultaConfig",
                       " SELECT FIRST 1 * FROM WHATSAPP_CONFIG WHERE ATIVO = 1 ORDER BY ID_CONFIGWHATS; ");
}

// Loads by id without looking at ATIVO, so an inactive configuration can still be loaded here.
bool TDataWhatsapp::ConsultaConfig(int FIdConfig) {
  return CarregaConfig("ConsultaConfig",
                       " SELECT * FROM WHATSAPP_CONFIG WHERE ID_CONFIGWHATS = ?; ", {FIdConfig});
}

// Reloads with ConsultaConfig() when nothing is loaded, the column is missing or its value is
// null. That replaces any configuration loaded by id with the first active one. Returns an empty
// Variant when the column is still missing.
Variant TDataWhatsapp::Config(const std::string& FColuna) {
  auto carregado = [&] {
    return !cdsConfig_.IsEmpty() && cdsConfig_.HasColumn(FColuna) &&
           !cdsConfig_.FieldByName(FColuna).IsNull();
  };
  if (!carregado()) ConsultaConfig();
  if (cdsConfig_.IsEmpty() || !cdsConfig_.HasColumn(FColuna)) return {};
  return cdsConfig_.FieldByName(FColuna);
}

// Each accessor goes through Config, so the first one called may load the first active
// configuration.
int TDataWhatsapp::IdConf() { return static_cast<int>(Config("ID_CONFIGWHATS").AsInteger()); }

int TDataWhatsapp::IdEmit() { return static_cast<int>(Config("ID_EMITENTE").AsInteger()); }

TApi TDataWhatsapp::Api() { return static_cast<TApi>(Config("API").AsInteger()); }

std::string TDataWhatsapp::Token() { return Config("TOKEN").AsString(); }

std::string TDataWhatsapp::DeFone() { return Config("FONE").AsString(); }

// ---------------------------------------------------------------------------------------
// Sender and recipient

std::string TDataWhatsapp::FoneTratado(const std::string& FFone) {
  // Missing country and area codes are filled from the session's FoneCodPaisPadrao and
  // FoneCodDDDPadrao.
  TDataSessionParametro& parametros = Sessao().Parametros();
  return FoneNumeroTratado(FFone, TFoneTipo::fontipWhatsapp, parametros.FoneCodPaisPadrao,
                           parametros.FoneCodDDDPadrao);
}

// Both rules apply only to numbers shorter than 12 characters after trimming. Treatment defaults
// to on and verification to off. For example, "11987654321" has 11 characters: it is normalised,
// and if it is still under 12 with verification on, it is refused.
bool TDataWhatsapp::VerificaFone(const Trace& trace, std::string& FFone, const std::string& FTratar,
                                 const std::string& FVerificar, const std::string& FMensagem) {
  TDataSessionParametro& parametros = Sessao().Parametros();
  if (IsSwitchOn(parametros.Parametro(FTratar, 1)) &&
      Utf8Length(Trim(FFone)) < kTamanhoFoneCompleto) {
    trace.Note("Tratamento fone");
    FFone = FoneTratado(FFone);
  }
  if (IsSwitchOn(parametros.Parametro(FVerificar, 0)) &&
      Utf8Length(Trim(FFone)) < kTamanhoFoneCompleto) {
    trace.Note(FMensagem);
    return false;
  }
  return true;
}

// The caller's FDe is ignored; it is overwritten with the configured sender and may then be
// normalised.
bool TDataWhatsapp::WhatsappVerificaFoneRemetente(std::string& FDe) {
  Trace trace(Method("WhatsappVerificaFoneRemetente"));
  FDe = DeFone();  // the sender is always the configured device
  trace.Detail("FDe", FDe);
  bool ok = VerificaFone(trace, FDe, "WhatsappTelefoneRemetenteTratar",
                         "WhatsappTelefoneRemetenteVerificar",
                         "Tamanho do telefone do remetente inválido");
  trace.Result(ok);
  return ok;
}

// FPara may come back normalised, and that normalised value is what gets recorded.
bool TDataWhatsapp::WhatsappVerificaFoneDestinatario(std::string& FPara) {
  Trace trace(Method("WhatsappVerificaFoneDestinatario"));
  trace.Detail("FPara", FPara);
  bool ok = VerificaFone(trace, FPara, "WhatsappTelefoneDestinatarioTratar",
                         "WhatsappTelefoneDestinatarioVerificar",
                         "Tamanho do telefone do destinatário inválido");
  trace.Result(ok);
  return ok;
}

// ---------------------------------------------------------------------------------------
// Recording

bool TDataWhatsapp::GravaMensagem(const Trace& trace, int FTipo, const std::string& FPara) {
  trace.Step("Verifica", "Fone remetente");
  std::string de;
  if (!WhatsappVerificaFoneRemetente(de)) return false;
  trace.Step("Verifica", "Destinatário");
  std::string para = FPara;
  if (!WhatsappVerificaFoneDestinatario(para)) return false;

  trace.Step("Registra", "Mensagem");
  // Kept in the member so that GravaConteudo and GravaEEnvia can read the new id.
  FWhatsappMesgId = NovoID(ConDADOS(), "GEN_ID_WHATSAPPMSG", 1);
  trace.Detail("Id. mensagem", FWhatsappMesgId);
  Dataset mensagem = TabelaVazia(kColunasMensagem);
  mensagem.Append();
  mensagem.SetField("ID_WHATSAPPMSG", FWhatsappMesgId);
  mensagem.SetField("ID_CONFIGWHATS", IdConf());
  mensagem.SetField("ID_EMITENTE", IdEmit());
  mensagem.SetField("TIPO", FTipo);
  mensagem.SetField("DATAHORA", Now());
  mensagem.SetField("DE", de);
  mensagem.SetField("PARA", para);
  // Written with ID_WHATSAPPMSG as the key.
  return Sessao().GravaAtualizacoes(mensagem, "WHATSAPP_MENSAGEM", {"ID_WHATSAPPMSG"});
}

// The content table gets ID_WHATSAPPMSG plus one column for each name in FCampos, in that order,
// all in a single row.
bool TDataWhatsapp::GravaConteudo(const std::string& FTabela,
                                  const std::vector<std::pair<std::string, Variant>>& FCampos) {
  std::vector<std::string> colunas = {"ID_WHATSAPPMSG"};
  for (const auto& campo : FCampos) colunas.push_back(campo.first);
  Dataset conteudo = TabelaVazia(colunas);
  conteudo.Append();
  conteudo.SetField("ID_WHATSAPPMSG", FWhatsappMesgId);
  // Texts travel as bound values: quotes, backslashes, line breaks and emoji stay intact.
  for (const auto& campo : FCampos) conteudo.SetField(campo.first, campo.second);
  return Sessao().GravaAtualizacoes(conteudo, FTabela, {"ID_WHATSAPPMSG"});
}

// The message row and its content: both or neither (a message without its text would be
// sent empty, or never, by the pending run).
bool TDataWhatsapp::GravaMensagemCompleta(const Trace& trace, int FTipo, const std::string& FPara,
                                          const char* FPasso, const std::string& FTabela,
                                          const std::vector<std::pair<std::string, Variant>>& FCampos) {
  try {
    // Both early false returns skip Commit, so a message row without its content is never
    // committed.
    Connection::Transaction juntos(ConDADOS());
    if (!GravaMensagem(trace, FTipo, FPara)) return false;
    trace.Step("Registra", FPasso);
    if (!GravaConteudo(FTabela, FCampos)) return false;
    juntos.Commit();
  } catch (const std::exception& e) {
    trace.Error(e.what());
    return false;
  }
  trace.Result(true);
  return true;
}

bool TDataWhatsapp::WhatsappGravaMensagem(const std::string& FTexto, const std::string& FPara) {
  Trace trace(Method("WhatsappGravaMensagem"));
  trace.Detail("FTexto", FTexto);
  trace.Detail("FPara", FPara);
  // The text goes as a bound value into WHATSAPP_TEXTO.TEXTO.
  return GravaMensagemCompleta(trace, tipoTexto, FPara, "Texto", "WHATSAPP_TEXTO",
                               {{"TEXTO", FTexto}});
}

bool TDataWhatsapp::WhatsappGravaMensagem(const TArquivo& FArquivo, const std::string& FPara) {
  Trace trace(Method("WhatsappGravaMensagem"));
  trace.Detail("FArquivo", FArquivo.Caminho);
  trace.Detail("FPara", FPara);
  // Only the path and name are stored. The file itself is read when the message is sent, not now.
  return GravaMensagemCompleta(
      trace, tipoArquivo, FPara, "Arquivo", "WHATSAPP_ARQUIVO",
      {{"TIPO", "1"}, {"NOME", FArquivo.Nome}, {"ARQUIVO", FArquivo.Caminho}});
}

// ---------------------------------------------------------------------------------------
// Sending

bool TDataWhatsapp::WhatsappEnviaMensagem(std::int32_t FIdMensagem) {
  Trace trace(Method("WhatsappEnviaMensagem"));
  const std::string n = std::to_string(FIdMensagem);
  trace.Detail("FIdMensagem", n);

  // One sender per message: the WhatsApp service's pending run, a notification's "send now"
  // and the other machines' hosts may all reach it at once.
  std::string dono;
  // A false result here is reported as success: the message is not counted as failed, and the
  // pending run pauses as after a send. The reservation stays in scope until this method returns.
  std::optional<Reserva> reserva =
      Reserva::Toma(ConDADOS(), ChaveDaMensagemWhatsapp(FIdMensagem), dono);
  if (!reserva) {
    trace.Note("Mensagem " + n + " em envio por " + dono);
    trace.Result(true);
    return true;
  }

  trace.Step("Verifica", "Dados da mensagem");
  std::optional<Dataset> mensagem =
      SelectSQL(ConDADOS(), "SELECT * FROM WHATSAPP_MENSAGEM WHERE ID_WHATSAPPMSG = ?; ",
                {FIdMensagem});
  // A missing message returns false, so the pending run notes an error and goes on.
  if (!mensagem || mensagem->IsEmpty()) {
    trace.Note("Mensagem não encontrada");
    return false;
  }
  // Checked after the reservation is taken, so a second sender that waited on it sees the mark and
  // sends nothing.
  if (mensagem->FieldByName("ENVIADO").AsInteger() == 1) {
    trace.Note("Mensagem " + n + " já enviada");
    trace.Result(true);
    return true;
  }
  // Switches the loaded configuration to the message's own, so the token and API come from the
  // configuration the message was recorded with.
  SetIdConf(static_cast<int>(mensagem->FieldByName("ID_CONFIGWHATS").AsInteger()));
  const std::string de = mensagem->FieldByName("DE").AsString();
  const std::string para = mensagem->FieldByName("PARA").AsString();
  const std::int64_t tipo = mensagem->FieldByName("TIPO").AsInteger();
  trace.Detail("IdConf", IdConf());
  trace.Detail("FId", n);
  trace.Detail("FDe", de);
  trace.Detail("FPara", para);
  trace.Detail("FTipo", tipo);

  trace.Step("Verifica", "Texto da mensagem");
  // Both the text row and the file row are read whatever the type; only the one that matches tipo
  // is used.
  const std::string texto = PrimeiroTexto(
      SelectSQL(ConDADOS(), "SELECT * FROM WHATSAPP_TEXTO WHERE ID_WHATSAPPMSG = ?; ",
                {FIdMensagem}),
      "TEXTO");
  trace.Step("Verifica", "Arquivo da mensagem");
  std::optional<Dataset> arquivo =
      SelectSQL(ConDADOS(), "SELECT * FROM WHATSAPP_ARQUIVO WHERE ID_WHATSAPPMSG = ?; ",
                {FIdMensagem});
  const std::string caminho = PrimeiroTexto(arquivo, "ARQUIVO");
  const std::string descricao = PrimeiroTexto(arquivo, "NOME");

  trace.Step("Executa", "Envio da mensagem");
  // The send's audit rows and the "sent" mark commit together: one synchronous commit per
  // message. A refused send still commits its audit rows; an error that ends the run rolls
  // the message's rows back and the message stays pending.
  Connection::Transaction transacao(ConDADOS());
  // Any other type skips the gateway and falls through to the sent mark.
  if (tipo == tipoTexto || tipo == tipoArquivo) {
    // The key is read before the API: a configuration without a key switches to the first
    // active one, whose API then decides.
    const std::string token = Token();
    const TApi api = Api();
    bool enviada = tipo == tipoTexto ? EnviaTexto(api, de, para, texto, n, token)
                                     : EnviaArquivo(api, de, para, caminho, descricao, n, token);
    // A refused send commits its audit rows but leaves ENVIADO unset, so the pending run retries
    // the message while it is less than 24 hours old.
    if (!enviada) {
      transacao.Commit();
      trace.Result(false);
      return false;
    }
  }

  trace.Note("Registra envio da mensagem");
  UpdateSQL(ConDADOS(), "UPDATE WHATSAPP_MENSAGEM SET ENVIADO = 1 WHERE ID_WHATSAPPMSG = ?; ",
            {FIdMensagem});
  transacao.Commit();
  trace.Result(true);
  return true;
}

bool TDataWhatsapp::EnviaTexto(TApi FApi, const std::string& FDe, const std::string& FPara,
                               const std::string& FTexto, const std::string& FId,
                               const std::string& FToken) {
  Trace trace(Method("EnviaTexto"));
  trace.Detail("Api", TApiToStr(FApi));
  trace.Detail("De", FDe);
  trace.Detail("Para", FPara);
  trace.Detail("Texto", FTexto);
  trace.Detail("Id", FId);
  trace.Step("Executa", "Envio do texto");
  bool ok = false;
  // Only the WhatsGW gateway sends. Velkor and ConnectZap report success, which marks the message
  // sent; any other value fails.
  switch (FApi) {
    case TApi::apiWhatsappGW: {
      TDataWhatsGW gateway(Sessao());
      ok = gateway.EnviaTexto(FToken, FDe, FPara, FTexto, FId);
      break;
    }
    case TApi::apiVelkor:
    case TApi::apiConnectZap: ok = true; break;  // these APIs send nothing from here
    default: ok = false; break;
  }
  trace.Result(ok);
  return ok;
}

bool TDataWhatsapp::EnviaArquivo(TApi FApi, const std::string& FDe, const std::string& FPara,
                                 const std::string& FArquivo, const std::string& FDescricao,
                                 const std::string& FId, const std::string& FToken) {
  Trace trace(Method("EnviaArquivo"));
  trace.Detail("Api", TApiToStr(FApi));
  trace.Detail("De", FDe);
  trace.Detail("Para", FPara);
  trace.Detail("Arquivo", FArquivo);
  trace.Detail("Descricao", FDescricao);
  trace.Detail("Id", FId);
  trace.Step("Executa", "Envio do arquivo");
  bool ok = false;
  switch (FApi) {
    case TApi::apiWhatsappGW: {
      // Every file goes out as "document", with its MIME type chosen only by the .pdf suffix.
      const std::string tipo = "document";
      const std::string mime = WhatsappMimeType(FArquivo);
      const std::string nome = NomeDoArquivo(FArquivo);
      std::string bytes, recusa;
      bool lido = false;
      try {
        // Only a file of the message folders is read, through the descriptor opened there:
        // a path elsewhere is refused before anything of it is read or audited.
        UniqueFd fd;
        // Opens beneath the message folders first, then reads through that same descriptor within
        // the configured size limit. The text after the limit names where that setting lives, and
        // recusa is handed to both calls for the reason.
        lido = AbreArquivoDaMensagem(FArquivo, fd, recusa) &&
               LeArquivoComum(fd.get(), FArquivo, ArquivoMaximo(),
                              " " + OndeParametroIni("INSTALACAO", "WhatsappArquivoMaximo"), bytes,
                              recusa);
      } catch (const std::exception& e) {
        // Not a gateway failure: the message cannot be sent at all, so the run stops here.
        throw std::runtime_error("Arquivo da mensagem de whatsapp " + FId +
                                 " não pôde ser lido (" + FArquivo + "): " + e.what());
      }
      // break leaves ok false: the message is committed unsent and the pending run moves on to the
      // next one.
      if (!lido) {
        // What the row names is this message's own fault: it stays unsent, the run goes on.
        trace.Note("Arquivo da mensagem de whatsapp " + FId + " recusado (" + FArquivo +
                   "): " + recusa);
        break;
      }
      // std::exchange moves the bytes out and leaves bytes empty, so the raw buffer is freed as
      // soon as encoding ends.
      const std::string conteudo = Base64Encode(std::exchange(bytes, {}));  // one copy at a time
      trace.Detail("MessageType", tipo);
      trace.Detail("FileMimeType", mime);
      trace.Detail("FileName", nome);
      // Only the length is traced, not the content. Base64 gives 4 characters for every 3 bytes,
      // so a 300-byte file appears as "(400 caracteres)".
      trace.Detail("FileBase64", "(" + std::to_string(conteudo.size()) + " caracteres)");
      TDataWhatsGW gateway(Sessao());
      ok = gateway.EnviaArquivo(FToken, FDe, FPara, FId, tipo, FDescricao, mime, nome, conteudo);
      break;
    }
    case TApi::apiVelkor:
    case TApi::apiConnectZap: ok = true; break;
    default: ok = false; break;
  }
  trace.Result(ok);
  return ok;
}

bool TDataWhatsapp::ChecaNumerosWhatsapp(TApi FApi, const std::string& FDe,
                                         const std::string& FNumeros, const std::string& FToken) {
  Trace trace(Method("ChecaNumerosWhatsapp"));
  trace.Detail("Api", TApiToStr(FApi));
  trace.Detail("De", FDe);
  trace.Detail("Numeros", FNumeros);
  bool ok = false;
  // Only WhatsGW can check numbers. Unlike sending, every other API returns false here.
  if (FApi == TApi::apiWhatsappGW) {
    TDataWhatsGW gateway(Sessao());
    ok = gateway.CheckExistNumbers(FToken, FDe, FNumeros);
  }
  trace.Result(ok);
  return ok;
}

// ---------------------------------------------------------------------------------------
// Record and send

template <typename TConteudo>
bool TDataWhatsapp::GravaEEnvia(const Trace& trace, const TConteudo& FConteudo,
                                const std::string& FPara, bool FUsarFormulario,
                                bool FConteudoValido, const std::string& FParametroLocal,
                                bool* FEnviarDepois) {
  // A separate instance records and sends, so its configuration cache does not replace this
  // object's cdsConfig_. Only the message id is copied back.
  TDataWhatsapp envio(Sessao());
  // When FEnviarDepois is given, the message is only recorded; *FEnviarDepois becomes true only
  // when recording succeeded, telling the caller to send it.
  if (FEnviarDepois) *FEnviarDepois = false;
  auto gravaEEnvia = [&] {
    bool gravada = envio.WhatsappGravaMensagem(FConteudo, FPara);
    FWhatsappMesgId = envio.FWhatsappMesgId;
    if (gravada && FEnviarDepois) {
      *FEnviarDepois = true;
      return true;
    }
    return gravada && envio.WhatsappEnviaMensagem(envio.FWhatsappMesgId);
  };
  // Without the form, nothing is validated and exceptions reach the caller.
  if (!FUsarFormulario) return gravaEEnvia();

  // The automatic send of the message form, which involves nobody.
  if (OnlyDigits(FPara).empty() || !FConteudoValido) {
    trace.Note("Dados não verificados");
    return false;
  }
  bool ok = false;
  // On the server with the local-processing parameter switched off (its default is on), the
  // message is only recorded and waits for the pending run. FEnviarDepois is then never set.
  if (Sessao().Equipamento().EquiptoPC().Servidor &&
      !IsSwitchOn(Sessao().Parametros().Parametro(FParametroLocal, 1))) {
    trace.Note("WhatsappGravaMensagem");
    ok = envio.WhatsappGravaMensagem(FConteudo, FPara);
  } else {
    trace.Note("WhatsappEnviaMensagem");
    try {
      ok = gravaEEnvia();
    } catch (const std::exception& e) {
      // The form reports a failed send and closes; the recorded message stays pending for
      // the WhatsApp service, so the caller's work is not undone by one gateway answer.
      trace.Error(e.what());
      ok = false;
    }
  }
  // Copied on both branches, because the record-only branch does not go through the lambda.
  FWhatsappMesgId = envio.FWhatsappMesgId;
  return ok;
}

bool TDataWhatsapp::WhatsappEnviaMensagem(const std::string& FTexto, const std::string& FPara,
                                          bool FUsarFormulario) {
  Trace trace(Method("WhatsappEnviaMensagem"));
  trace.Detail("FTexto", FTexto);
  trace.Detail("FPara", FPara);
  trace.Detail("FUsarFormulario", FUsarFormulario);
  // Text content is valid when it is not blank after trimming.
  bool ok = GravaEEnvia(trace, FTexto, FPara, FUsarFormulario, !Trim(FTexto).empty(),
                        "WhatsappProcessarEnvioTxtLocal");
  trace.Result(ok);
  return ok;
}

bool TDataWhatsapp::WhatsappGravaMensagemParaEnvio(const std::string& FTexto,
                                                   const std::string& FPara, bool FUsarFormulario,
                                                   bool& FEnviar) {
  Trace trace(Method("WhatsappEnviaMensagem"));
  trace.Detail("FTexto", FTexto);
  trace.Detail("FPara", FPara);
  trace.Detail("FUsarFormulario", FUsarFormulario);
  bool ok = GravaEEnvia(trace, FTexto, FPara, FUsarFormulario, !Trim(FTexto).empty(),
                        "WhatsappProcessarEnvioTxtLocal", &FEnviar);
  trace.Result(ok);
  return ok;
}

bool TDataWhatsapp::WhatsappEnviaMensagem(const TArquivo& FArquivo, const std::string& FPara,
                                          bool FUsarFormulario) {
  Trace trace(Method("WhatsappEnviaMensagem"));
  trace.Detail("FArquivo", FArquivo.Caminho);
  trace.Detail("FPara", FPara);
  trace.Detail("FUsarFormulario", FUsarFormulario);
  // A file is valid when its path is not blank; the file itself is checked only when it is sent.
  bool ok = GravaEEnvia(trace, FArquivo, FPara, FUsarFormulario, !Trim(FArquivo.Caminho).empty(),
                        "WhatsappProcessarEnvioArqLocal");
  trace.Result(ok);
  return ok;
}

// ---------------------------------------------------------------------------------------
// Pending messages

bool TDataWhatsapp::EnviaMensagensPendentes(const std::string& metodo, bool FFalhaAoEnviar) {
  Trace trace(Method(metodo));
  trace.Detail("FFalhaAoEnviar", FFalhaAoEnviar);
  trace.Step("Verifica", "Mensagens pendentes de envio");
  // Takes unsent messages recorded fewer than 24 hours ago, going by DATEDIFF in hours, oldest
  // first. Older unsent messages are never picked up again.
  std::optional<Dataset> pendentes = SelectSQL(
      ConDADOS(),
      "SELECT ID_WHATSAPPMSG FROM WHATSAPP_MENSAGEM WHERE (ENVIADO <> 1) AND "
      "(DATEDIFF(HOUR,DATAHORA,CURRENT_TIMESTAMP) < 24) ORDER BY DATAHORA; ");
  if (!pendentes || pendentes->IsEmpty()) {
    trace.Note("Nenhuma mensagem de whatsapp pendente de envio encontrada");
    trace.Result(true);
    return true;
  }

  trace.Step("Prepara", "Mensagens pendentes");
  // Ids are collected before any send, so the loop runs over a fixed list; a message recorded
  // during the run waits for the next run.
  std::vector<std::int32_t> ids;
  for (pendentes->First(); !pendentes->Eof(); pendentes->Next())
    ids.push_back(static_cast<std::int32_t>(pendentes->Field(0).AsInteger()));

  trace.Step("Executa", "Envio de mensagens pendentes");
  for (std::int32_t id : ids) {
    trace.Detail("Id. da mensagem", id);
    bool enviada = false;
    try {
      // An exception stops the whole run and is rethrown after the id is traced. A false only adds
      // a note, and the run goes on without the pause.
      enviada = WhatsappEnviaMensagem(id);
    } catch (const std::exception& e) {
      trace.Error(e.what());
      trace.Note("Envio de mensagens pendentes interrompido na mensagem " + std::to_string(id));
      throw;
    }
    // The pause follows every true result, including a message already sent or held by another
    // sender.
    if (enviada)
      Wait(kPausaEntreEnvios);
    else
      trace.Note("Erro ao enviar mensagem de whatsapp");
  }
  trace.Result(true);
  return true;
}

bool TDataWhatsapp::ComandoEnviaMensagensPendentes(bool FFalhaAoEnviar) {
  return EnviaMensagensPendentes("ComandoEnviaMensagensPendentes", FFalhaAoEnviar);
}

bool TDataWhatsapp::WhatsappEnviaMensagensPendentes(bool FFalhaAoEnviar) {
  return EnviaMensagensPendentes("WhatsappEnviaMensagem", FFalhaAoEnviar);
}

// ---------------------------------------------------------------------------------------
// Number check

std::string TDataWhatsapp::FonesParaVerificacao() {
  TDataOne one;
  // Selects distinct digit-only numbers with no verification in the last 30 days. A failed query
  // gives "".
  if (!one.ConsultaOne(
          "SELECT t.NUMERO FROM (SELECT DISTINCT ONLYNUMBER(NUMERO) AS NUMERO FROM TELEFONE) t "
          "WHERE (CHAR_LENGTH(t.NUMERO) > 0) AND NOT EXISTS (SELECT 1 FROM TELEFONE_VERIFICACAO v "
          "WHERE ONLYNUMBER(v.NUMERO) = t.NUMERO AND v.DATAHORA >= DATEADD(-30 DAY TO "
          "CURRENT_DATE)); "))
    return "";
  std::string fones;
  std::set<std::string> vistos;
  Dataset& numeros = one.QryOne();
  for (numeros.First(); !numeros.Eof(); numeros.Next()) {
    std::string numero = OnlyDigits(numeros.Field(0).AsString());
    // Skips empty numbers and repeats after OnlyDigits. The result is comma-separated, for example
    // "5511900000001,5511900000002".
    if (numero.empty() || !vistos.insert(numero).second) continue;
    fones += (fones.empty() ? "" : ",") + numero;
  }
  return fones;
}

bool TDataWhatsapp::ComandoChecaNumeros(const std::string& FFones) {
  Trace trace(Method("ComandoChecaNumeros"));
  trace.Detail("FFones", FFones);
  trace.Step("Prepara", "Fone(s)");
  // An empty FFones means the database list, which may itself be empty and is passed on as it is.
  std::string fones = FFones.empty() ? FonesParaVerificacao() : FFones;
  trace.Detail("Fones", fones);

  trace.Step("Prepara", "Parâmetro(s)");
  std::string de = DeFone();
  // Unlike VerificaFone, the sender is treated whenever the switch is on, whatever its length, and
  // is never refused.
  if (IsSwitchOn(Sessao().Parametros().Parametro("WhatsappTelefoneRemetenteTratar", 1)))
    de = FoneTratado(de);

  trace.Step("Executa", "Envio da requisição");
  // The token is read before the API, as in sending: a configuration without a token switches to
  // the first active one.
  const std::string token = Token();
  bool ok = ChecaNumerosWhatsapp(Api(), de, fones, token);
  trace.Result(ok);
  return ok;
}

// ---------------------------------------------------------------------------------------
// Interactive entry points

namespace {

// The service has no user to review a message, so these entry points record nothing and always
// return false.
bool SemRevisao(const Trace& trace) {
  trace.Note("Mensagem não gravada: o serviço não tem usuário para revisar e enviar a mensagem");
  trace.Result(false);
  return false;
}

}  // namespace

bool TDataWhatsapp::WhatsappNovaMensagem() {
  Trace trace(Method("WhatsappNovaMensagem"));
  return SemRevisao(trace);
}

bool TDataWhatsapp::WhatsappEditaMensagem(const std::string& FTexto, const std::string& FPara) {
  Trace trace(Method("WhatsappEditaMensagem"));
  trace.Detail("FTexto", FTexto);
  trace.Detail("FPara", FPara);
  return SemRevisao(trace);
}

bool TDataWhatsapp::WhatsappEditaMensagem(const TArquivo& FArquivo, const std::string& FPara) {
  Trace trace(Method("WhatsappEditaMensagem"));
  trace.Detail("FArquivo", FArquivo.Caminho);
  trace.Detail("FPara", FPara);
  return SemRevisao(trace);
}

}  // namespace velkor
