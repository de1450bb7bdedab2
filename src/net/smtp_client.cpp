/*
 * Sends mail through libcurl's SMTP support and checks that a mail server can be reached. Envia
 * has Prepara build an Envelope once (sender, recipients, URL and headers, all validated) and then
 * calls Tentativa up to Config.Tentativas times. Each attempt uses a fresh curl handle and a
 * freshly built MIME body, so attachments are read again. ConfereServidor only opens a session.
 * Sessao holds the settings both share and turns a failed transfer into SmtpError carrying the
 * server's last 4xx or 5xx reply. The helpers above them build header texts (encoded-words, quoted
 * phrases, RFC 2231 file names, Date and Message-ID) with control characters removed so that no
 * header can be split.
 */
#include "net/smtp_client.h"

#include <curl/curl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <random>
#include <thread>

#include "common/base64.h"
#include "common/clock.h"
#include "common/utf8.h"
#include "net/http.h"

namespace velkor {
namespace {

// Longest piece of text in one encoded-word: 45 bytes give 60 Base64 characters, so that
// "=?UTF-8?B?" + 60 + "?=" stays within the 75 characters RFC 2047 allows.
constexpr std::size_t kBytesPorPalavra = 45;
constexpr long kTempoConexao = 30;   // seconds to connect
// Also the window of the low-speed check in Tentativa.
constexpr long kTempoResposta = 60;  // seconds to wait for one reply of the server
// The wait between a failed attempt and the next one.
constexpr auto kPausaEntreTentativas = std::chrono::milliseconds(500);

// An attachment read through the descriptor its caller opened; libcurl rewinds it for
// each attempt.
struct LeituraDoAnexo {
  // This is the caller's descriptor: LiberaAnexo frees only this struct and never closes it.
  int fd;
  // An offset of its own lets pread leave the descriptor's file position alone, and a rewind only
  // has to reset this value.
  curl_off_t posicao = 0;
};

// pread is retried on EINTR and any other failure aborts the transfer. A read of 0 at end of file
// tells libcurl the part is complete.
size_t LeAnexo(char* destino, size_t tamanho, size_t quantidade, void* dados) {
  auto* leitura = static_cast<LeituraDoAnexo*>(dados);
  ssize_t lidos;
  do {
    lidos = ::pread(leitura->fd, destino, tamanho * quantidade, leitura->posicao);
  } while (lidos < 0 && errno == EINTR);
  if (lidos < 0) return CURL_READFUNC_ABORT;
  leitura->posicao += lidos;
  return static_cast<size_t>(lidos);
}

// Only absolute seeks are honoured, which is what a rewind to 0 before a new attempt needs.
int PosicionaAnexo(void* dados, curl_off_t posicao, int origem) {
  if (origem != SEEK_SET) return CURL_SEEKFUNC_CANTSEEK;
  static_cast<LeituraDoAnexo*>(dados)->posicao = posicao;
  return CURL_SEEKFUNC_OK;
}

// Called by libcurl when the MIME part is freed.
void LiberaAnexo(void* dados) { delete static_cast<LeituraDoAnexo*>(dados); }

// The part's content: the open file when the attachment has one, else the file at its path.
void DefineConteudo(curl_mimepart* parte, const SmtpAnexo& anexo) {
  // Without a descriptor, libcurl opens the path itself.
  if (!anexo.Descritor) {
    if (curl_mime_filedata(parte, anexo.Arquivo.c_str()) != CURLE_OK)
      throw SmtpError("Não foi possível anexar o arquivo " + anexo.Arquivo, "");
    return;
  }
  struct stat info {};
  if (::fstat(anexo.Descritor->get(), &info) != 0)
    throw SmtpError(
        "Não foi possível anexar o arquivo " + anexo.Arquivo + ": " + std::strerror(errno), "");
  // On success libcurl owns leitura and frees it through LiberaAnexo; on failure it is deleted
  // here.
  auto* leitura = new LeituraDoAnexo{anexo.Descritor->get()};
  // The size comes from fstat at this moment; libcurl expects that many bytes from LeAnexo.
  if (curl_mime_data_cb(parte, info.st_size, LeAnexo, PosicionaAnexo, LiberaAnexo, leitura) !=
      CURLE_OK) {
    delete leitura;
    throw SmtpError("Não foi possível anexar o arquivo " + anexo.Arquivo, "");
  }
}

// Space counts as printable; tab, DEL and every byte above 0x7E do not.
bool AsciiImprimivel(const std::string& texto) {
  for (unsigned char c : texto)
    if (c < 0x20 || c > 0x7E) return false;
  return true;
}

// Characters of an unquoted local part ("atext" of RFC 5322).
bool Atext(unsigned char c) {
  return std::isalnum(c) || std::string_view("!#$%&'*+-/=?^_`{|}~").find(char(c)) != std::string_view::npos;
}

// Only the dot-atom form is accepted: "a..b", ".a" and a quoted local part all fail.
std::string ParteLocalInvalida(std::string_view local) {
  if (local.empty()) return "sem nome antes de @";
  if (local.size() > 64) return "nome antes de @ com mais de 64 caracteres";
  if (local.front() == '.' || local.back() == '.' || local.find("..") != std::string_view::npos)
    return "ponto mal colocado antes de @";
  for (unsigned char c : local)
    if (c != '.' && !Atext(c)) return std::string("caractere não permitido: '") + char(c) + "'";
  return {};
}

// The text is cut into labels at each dot. "mail.exemplo.com" gives three valid labels,
// "exemplo.com." ends with an empty label and fails, and "-a.com" fails on the hyphen.
std::string DominioInvalido(std::string_view dominio) {
  if (dominio.empty()) return "sem domínio depois de @";
  if (dominio.size() > 253) return "domínio com mais de 253 caracteres";
  if (dominio.find('.') == std::string_view::npos) return "domínio sem ponto";
  std::size_t inicio = 0;
  // inicio equals the size only after a final dot, which yields the empty label refused below.
  while (inicio <= dominio.size()) {
    std::size_t fim = dominio.find('.', inicio);
    if (fim == std::string_view::npos) fim = dominio.size();
    std::string_view rotulo = dominio.substr(inicio, fim - inicio);
    if (rotulo.empty() || rotulo.size() > 63) return "domínio mal formado";
    if (rotulo.front() == '-' || rotulo.back() == '-') return "domínio mal formado";
    for (unsigned char c : rotulo)
      if (!std::isalnum(c) && c != '-') return std::string("caractere não permitido no domínio: '") + char(c) + "'";
    inicio = fim + 1;
  }
  return {};
}

// Line breaks and other control characters become blanks; invalid UTF-8 bytes are taken
// as Windows-1252 characters, so the result is always valid UTF-8.
std::string SemControles(const std::string& texto) {
  std::u32string chars = Utf8Decode(texto);
  std::u32string limpo;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    char32_t c = chars[i];
    // C0 controls, DEL, C1 controls and the Unicode line and paragraph separators.
    bool controle = c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) || c == 0x2028 || c == 0x2029;
    if (!controle) {
      limpo += c;
    } else if (!(c == U'\n' && i > 0 && chars[i - 1] == U'\r')) {  // CR LF gives one blank
      limpo += U' ';
    }
  }
  return Utf8Encode(limpo);
}

// Encoded-words of at most kBytesPorPalavra bytes each, never splitting a character.
std::vector<std::string> PalavrasCodificadas(const std::string& texto) {
  std::vector<std::string> palavras;
  std::string pedaco;
  for (char32_t c : Utf8Decode(texto)) {
    std::string bytes = Utf8Encode(c);
    // With 44 bytes held and a 2-byte character next, 46 > 45, so the word closes with 44 bytes
    // and the character starts the next one.
    if (pedaco.size() + bytes.size() > kBytesPorPalavra) {
      palavras.push_back("=?UTF-8?B?" + Base64Encode(pedaco) + "?=");
      pedaco.clear();
    }
    pedaco += bytes;
  }
  if (!pedaco.empty()) palavras.push_back("=?UTF-8?B?" + Base64Encode(pedaco) + "?=");
  return palavras;
}

// The separator goes only between parts; an empty list gives an empty text.
std::string Junta(const std::vector<std::string>& partes, const std::string& separador) {
  std::string resultado;
  for (const auto& parte : partes) resultado += (resultado.empty() ? "" : separador) + parte;
  return resultado;
}

// The name as a "phrase" of a header: as it is, quoted, or encoded.
std::string FraseCabecalho(const std::string& nome) {
  // "Ana Silva" stays as it is, "Silva, Ana" is quoted, and "João" becomes encoded-words folded
  // with CR LF and a blank. Text containing "=?" is encoded too, so it cannot be read as an
  // encoded-word.
  std::string limpo = Trim(SemControles(nome));
  if (!AsciiImprimivel(limpo) || limpo.find("=?") != std::string::npos)
    return Junta(PalavrasCodificadas(limpo), "\r\n ");
  bool simples = true;
  for (unsigned char c : limpo)
    if (!Atext(c) && c != ' ') simples = false;
  if (simples) return limpo;
  std::string quoted = "\"";
  for (char c : limpo) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

// The file name parameters of Content-Disposition: a quoted name for plain ASCII, the
// RFC 2231 form (UTF-8, percent-encoded) for anything else.
std::string ParametroNomeArquivo(const std::string& nome) {
  if (AsciiImprimivel(nome)) {
    std::string quoted = "filename=\"";
    for (char c : nome) {
      if (c == '"' || c == '\\') quoted += '\\';
      quoted += c;
    }
    return quoted + "\"";
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded = "filename*=UTF-8''";
  // Each byte outside the allowed set is percent-encoded, so "ç" (UTF-8 C3 A7) becomes %C3%A7.
  for (unsigned char c : nome) {
    if (std::isalnum(c) || std::string_view("!#$&+-.^_`|~").find(char(c)) != std::string_view::npos) {
      encoded += char(c);
    } else {
      encoded += '%';
      encoded += kHex[c >> 4];
      encoded += kHex[c & 0xF];
    }
  }
  return encoded;
}

// Suffixes are matched on the lower-cased name, so "RELATORIO.PDF" gives application/pdf; no match
// gives application/octet-stream.
std::string TipoMime(const std::string& nome) {
  static const std::array<std::pair<const char*, const char*>, 10> kTipos = {{
      {".pdf", "application/pdf"}, {".zip", "application/zip"}, {".xml", "application/xml"},
      {".txt", "text/plain"}, {".csv", "text/csv"}, {".html", "text/html"},
      {".png", "image/png"}, {".jpg", "image/jpeg"}, {".jpeg", "image/jpeg"},
      {".json", "application/json"}}};
  std::string minusculo = LowerCase(nome);
  for (const auto& [extensao, tipo] : kTipos)
    if (EndsWith(minusculo, extensao)) return tipo;
  return "application/octet-stream";
}

// The body's lines joined by CR LF, as a mail body is written.
std::string LinhasCRLF(const std::string& texto) {
  // A lone CR, a lone LF and a CR LF pair each become exactly one CR LF.
  std::string resultado;
  for (std::size_t i = 0; i < texto.size(); ++i) {
    char c = texto[i];
    if (c == '\r') {
      resultado += "\r\n";
      if (i + 1 < texto.size() && texto[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      resultado += "\r\n";
    } else {
      resultado += c;
    }
  }
  return resultado;
}

// The host as it goes into the URL; refuses anything that would change the URL's meaning.
std::string HostUrl(const std::string& host) {
  std::string h = Trim(host);
  // A bracketed IPv6 literal keeps its brackets, as long as only hex digits, colons and dots are
  // inside.
  if (h.size() > 2 && h.front() == '[' && h.back() == ']') {
    for (char c : h.substr(1, h.size() - 2))
      if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.')
        throw SmtpError("Servidor de email inválido: " + TextoVisivel(host), "");
    return h;
  }
  if (h.empty()) throw SmtpError("Servidor de email não informado", "");
  // Any other host may hold only letters, digits, dots, hyphens and underscores, so '/', '@', ':'
  // or a blank are refused.
  for (unsigned char c : h)
    if (!std::isalnum(c) && c != '.' && c != '-' && c != '_')
      throw SmtpError("Servidor de email inválido: " + TextoVisivel(host), "");
  return h;
}

std::string PortaUrl(const std::string& porta) {
  std::string p = Trim(porta);
  // OnlyDigits(p) equals p only when every character is a digit, and at most 5 digits keep stoi in
  // range. "0" and "65536" are refused; "025" is kept as it is.
  if (p.empty() || p.size() > 5 || OnlyDigits(p) != p || std::stoi(p) == 0 || std::stoi(p) > 65535)
    throw SmtpError("Porta do servidor de email inválida: " + TextoVisivel(porta), "");
  return p;
}

void ExigeEndereco(const std::string& endereco, const std::string& papel) {
  std::string motivo = EnderecoEmailInvalido(endereco);
  if (!motivo.empty())
    throw SmtpError("Endereço de email inválido (" + papel + "): " + TextoVisivel(endereco) +
                        " - " + motivo,
                    "");
}

// Owns a curl_slist. Solta hands the list over, so the destructor then frees nothing.
struct Lista {
  curl_slist* itens = nullptr;
  Lista() = default;
  Lista(const Lista&) = delete;
  Lista& operator=(const Lista&) = delete;
  ~Lista() { curl_slist_free_all(itens); }
  void Adiciona(const std::string& item) {
    curl_slist* nova = curl_slist_append(itens, item.c_str());
    if (nova == nullptr) throw std::bad_alloc();
    itens = nova;
  }
  curl_slist* Solta() {
    curl_slist* l = itens;
    itens = nullptr;
    return l;
  }
};

// The last error reply (4xx or 5xx) the server sent, kept from libcurl's protocol trace.
// Only what the server sends is looked at: what we send holds the credentials.
int GuardaResposta(CURL*, curl_infotype tipo, char* dados, size_t tamanho, void* destino) {
  // Only header text coming from the server is examined; the return of 0 lets the transfer go on.
  if (tipo != CURLINFO_HEADER_IN) return 0;
  std::string linha(dados, tamanho);
  while (!linha.empty() && (linha.back() == '\n' || linha.back() == '\r')) linha.pop_back();
  // Each 4xx or 5xx line overwrites the previous one, so the last stays, e.g. "550 5.1.1 User
  // unknown" without its line end.
  if (linha.size() >= 3 && (linha[0] == '4' || linha[0] == '5') && std::isdigit(static_cast<unsigned char>(linha[1])))
    *static_cast<std::string*>(destino) = SemControles(linha);
  return 0;
}

// One exchange with the server: its address and TLS as configured, and the protocol trace
// that keeps the server's last error reply for the message of a failure.
class Sessao {
 public:
  // erro_ and resposta_ are given to the handle by address, so the Sessao must stay in place until
  // the perform is over.
  Sessao(CURL* c, const SmtpConfig& config, const std::string& url) : c_(c), url_(url) {
    curl_easy_setopt(c, CURLOPT_URL, url_.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, erro_);
    curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);  // feeds GuardaResposta; nothing is printed
    curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, GuardaResposta);
    curl_easy_setopt(c, CURLOPT_DEBUGDATA, &resposta_);
    if (!config.SSL && config.TLS) curl_easy_setopt(c, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
    // Turning VerificaCertificado off drops both the certificate check and the host name check.
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, config.VerificaCertificado ? 1L : 0L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, config.VerificaCertificado ? 2L : 0L);
    if (!config.CertificadoCA.empty())
      curl_easy_setopt(c, CURLOPT_CAINFO, config.CertificadoCA.c_str());
  }

  // Runs the exchange; raises SmtpError, its message after `falha`, when it fails.
  void Executa(const std::string& falha) {
    CURLcode resultado = curl_easy_perform(c_);
    if (resultado == CURLE_OK) return;
    // libcurl's detailed text is preferred, then the generic text of the code.
    std::string texto = erro_[0] != '\0' ? std::string(erro_) : curl_easy_strerror(resultado);
    std::string mensagemErro = falha + SemControles(texto);
    if (!resposta_.empty()) mensagemErro += " (resposta do servidor: " + resposta_ + ")";
    // The reply is also passed on its own, so callers can read it apart from the message.
    throw SmtpError(mensagemErro, resposta_);
  }

 private:
  CURL* c_;
  std::string url_;
  char erro_[CURL_ERROR_SIZE] = {};
  std::string resposta_;
};

}  // namespace

// ---- header texts -------------------------------------------------------------------------

std::string EnderecoEmailInvalido(const std::string& endereco) {
  if (endereco.empty()) return "endereço em branco";
  if (endereco.size() > 254) return "endereço com mais de 254 caracteres";
  for (unsigned char c : endereco) {
    if (c == '\r' || c == '\n') return "contém quebra de linha";
    if (c < 0x20 || c == 0x7F) return "contém caractere de controle";
    if (c == ' ') return "contém espaço";
    if (c > 0x7F) return "contém caractere fora do ASCII";
  }
  // An extra @ ends up in the local part, where it is not allowed.
  std::size_t arroba = endereco.rfind('@');
  if (arroba == std::string::npos) return "sem @";
  std::string motivo = ParteLocalInvalida(std::string_view(endereco).substr(0, arroba));
  if (motivo.empty()) motivo = DominioInvalido(std::string_view(endereco).substr(arroba + 1));
  return motivo;
}

std::string CabecalhoCodificado(const std::string& texto) {
  std::string limpo = SemControles(texto);
  // Printable ASCII without "=?" is kept as it is; anything else becomes encoded-words.
  if (AsciiImprimivel(limpo) && limpo.find("=?") == std::string::npos) return limpo;
  return Junta(PalavrasCodificadas(limpo), "\r\n ");
}

std::string CabecalhoEndereco(const std::string& nome, const std::string& endereco) {
  // A blank name gives the bare address with no angle brackets.
  if (Trim(nome).empty()) return endereco;
  return FraseCabecalho(nome) + " <" + endereco + ">";
}

std::string DataCabecalho(std::chrono::system_clock::time_point moment) {
  static constexpr const char* kDias[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMeses[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  time_t t = std::chrono::system_clock::to_time_t(moment);
  struct tm local {};
  localtime_r(&t, &local);
  // tm_gmtoff is the local offset in seconds: UTC-3 is -10800, which gives -180 minutes and
  // "-0300".
  long minutos = local.tm_gmtoff / 60;
  char sinal = minutos < 0 ? '-' : '+';
  if (minutos < 0) minutos = -minutos;
  char texto[64];
  std::snprintf(texto, sizeof texto, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld",
                kDias[local.tm_wday], local.tm_mday, kMeses[local.tm_mon], local.tm_year + 1900,
                local.tm_hour, local.tm_min, local.tm_sec, sinal, minutos / 60, minutos % 60);
  return texto;
}

std::string NovoMessageId(const std::string& remetente) {
  // One generator per thread, seeded once from random_device.
  static thread_local std::mt19937_64 gerador{std::random_device{}()};
  char aleatorio[40];
  // Two 64-bit values as 32 hex digits, then the milliseconds since the epoch, at the sender's
  // domain.
  std::snprintf(aleatorio, sizeof aleatorio, "%016llx%016llx",
                static_cast<unsigned long long>(gerador()), static_cast<unsigned long long>(gerador()));
  auto agora = std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count();
  std::size_t arroba = remetente.rfind('@');
  std::string dominio = arroba == std::string::npos ? "" : remetente.substr(arroba + 1);
  // A sender with no valid domain gets "localhost".
  if (dominio.empty() || !DominioInvalido(dominio).empty()) dominio = "localhost";
  return "<" + std::string(aleatorio) + "." + std::to_string(agora) + "@" + dominio + ">";
}

// Used in error messages: CR and LF show as \r and \n, other controls as \xNN, and bytes above
// 0x7F are kept.
std::string TextoVisivel(const std::string& texto) {
  std::string resultado;
  for (unsigned char c : texto) {
    if (c == '\r') {
      resultado += "\\r";
    } else if (c == '\n') {
      resultado += "\\n";
    } else if (c < 0x20 || c == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      resultado += hex;
    } else {
      resultado += char(c);
    }
  }
  return resultado;
}

// ---- delivery -----------------------------------------------------------------------------

void SmtpClient::Envia(const SmtpMensagem& mensagem,
                       const std::function<void(int, const std::string&)>& onTentativa) const {
  // Prepara runs once, before any attempt. Its errors (a bad address, no recipient, a bad host or
  // port) are never retried and do not reach onTentativa. Every attempt reuses the same Date and
  // Message-ID.
  Envelope envelope = Prepara(mensagem);
  // A value below 1 still gives one attempt.
  int tentativas = Config.Tentativas < 1 ? 1 : Config.Tentativas;
  for (int tentativa = 1;; ++tentativa) {
    try {
      Tentativa(mensagem, envelope);
      return;
    } catch (const SmtpError& erro) {
      // onTentativa sees every failure, the last one included, before it is rethrown.
      if (onTentativa) onTentativa(tentativa, erro.what());
      if (tentativa >= tentativas) throw;
      std::this_thread::sleep_for(kPausaEntreTentativas);
    }
  }
}

SmtpClient::Envelope SmtpClient::Prepara(const SmtpMensagem& mensagem) const {
  Envelope envelope;
  // A blank Remetente falls back to the trimmed user name.
  envelope.Remetente = Trim(Config.Remetente).empty() ? Trim(Config.Usuario) : Trim(Config.Remetente);
  ExigeEndereco(envelope.Remetente, "remetente");
  // Para, Cc and Cco are checked in that order, and each address is wrapped in angle brackets for
  // RCPT TO; duplicates are kept.
  for (const auto& [lista, papel] : {std::pair{&mensagem.Para, "para"}, std::pair{&mensagem.Cc, "cópia"},
                                     std::pair{&mensagem.Cco, "cópia oculta"}}) {
    for (const auto& endereco : *lista) {
      ExigeEndereco(endereco, papel);
      envelope.Destinatarios.push_back("<" + endereco + ">");
    }
  }
  if (envelope.Destinatarios.empty()) throw SmtpError("Nenhum destinatário informado para o email", "");
  envelope.Url = std::string(Config.SSL ? "smtps://" : "smtp://") + HostUrl(Config.Host) + ":" +
                 PortaUrl(Config.Porta);

  // Bcc addresses are only recipients of the envelope, never a header.
  auto& cabecalhos = envelope.Cabecalhos;
  cabecalhos.push_back("Date: " + DataCabecalho(Now()));
  cabecalhos.push_back("Message-ID: " + NovoMessageId(envelope.Remetente));
  cabecalhos.push_back("From: " + CabecalhoEndereco(Config.NomeRemetente, envelope.Remetente));
  // With no To addresses (only Cc or Bcc), the empty group "undisclosed-recipients:;" is used;
  // addresses are joined by a comma and a folded line.
  cabecalhos.push_back("To: " + (mensagem.Para.empty() ? std::string("undisclosed-recipients:;")
                                                       : Junta(mensagem.Para, ",\r\n ")));
  if (!mensagem.Cc.empty()) cabecalhos.push_back("Cc: " + Junta(mensagem.Cc, ",\r\n "));
  cabecalhos.push_back("Subject: " + CabecalhoCodificado(mensagem.Assunto));
  if (Config.ConfirmaLeitura)
    cabecalhos.push_back("Disposition-Notification-To: <" + envelope.Remetente + ">");
  return envelope;
}

void SmtpClient::Tentativa(const SmtpMensagem& mensagem, const Envelope& envelope) const {
  IniciaCurl();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) throw SmtpError("Não foi possível iniciar o cliente SMTP", "");
  std::unique_ptr<curl_mime, decltype(&curl_mime_free)> mime(curl_mime_init(curl.get()), curl_mime_free);

  // The body goes through Utf8Decode and Utf8Encode, as SemControles does, and its line ends
  // become CR LF before quoted-printable encoding.
  std::string corpo = LinhasCRLF(Utf8Encode(Utf8Decode(mensagem.Corpo)));
  curl_mimepart* parte = curl_mime_addpart(mime.get());
  curl_mime_data(parte, corpo.data(), corpo.size());
  curl_mime_type(parte, Config.IsHTML ? "text/html; charset=UTF-8" : "text/plain; charset=UTF-8");
  curl_mime_encoder(parte, "quoted-printable");

  for (const auto& anexo : mensagem.Anexos) {
    parte = curl_mime_addpart(mime.get());
    DefineConteudo(parte, anexo);
    // The cleaned name goes into both the type lookup and the disposition header.
    std::string nome = Trim(SemControles(anexo.Nome));
    curl_mime_type(parte, TipoMime(nome).c_str());
    curl_mime_encoder(parte, "base64");  // binary content must not travel as 8bit
    Lista disposicao;
    disposicao.Adiciona("Content-Disposition: attachment; " + ParametroNomeArquivo(nome));
    // The 1 passes ownership of the list to the part, which is why Solta empties the Lista first.
    curl_mime_headers(parte, disposicao.Solta(), 1);
  }

  Sessao sessao(curl.get(), Config, envelope.Url);
  CURL* c = curl.get();
  // libcurl 7.88 spends time in proportion to the upload buffer on every small read of
  // the Base64 encoder: the smallest buffer sends a large attachment several times faster.
  curl_easy_setopt(c, CURLOPT_UPLOAD_BUFFERSIZE, 16L * 1024);
  // Connecting is limited to 30 s, each reply to 60 s, and the transfer stops if it moves under 1
  // byte/s for 60 s.
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, kTempoConexao);
  curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, kTempoResposta);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, kTempoResposta);
  // Credentials are set only when a user is set; otherwise no login is attempted.
  if (!Trim(Config.Usuario).empty()) {
    curl_easy_setopt(c, CURLOPT_USERNAME, Config.Usuario.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, Config.Senha.c_str());
  }
  // The handle points at these lists instead of copying them, so they are declared here to outlive
  // the perform in Executa.
  Lista destinatarios, cabecalhos;
  for (const auto& destinatario : envelope.Destinatarios) destinatarios.Adiciona(destinatario);
  for (const auto& cabecalho : envelope.Cabecalhos) cabecalhos.Adiciona(cabecalho);
  std::string mailFrom = "<" + envelope.Remetente + ">";
  curl_easy_setopt(c, CURLOPT_MAIL_FROM, mailFrom.c_str());
  curl_easy_setopt(c, CURLOPT_MAIL_RCPT, destinatarios.itens);
  // The envelope's headers become the top-level headers of the message that the MIME post builds.
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, cabecalhos.itens);
  curl_easy_setopt(c, CURLOPT_MIMEPOST, mime.get());

  sessao.Executa("Falha no envio do email: ");
}

void SmtpClient::ConfereServidor(std::chrono::milliseconds limite) const {
  IniciaCurl();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) throw SmtpError("Não foi possível iniciar o cliente SMTP", "");
  Sessao sessao(curl.get(), Config,
                std::string(Config.SSL ? "smtps://" : "smtp://") + HostUrl(Config.Host) + ":" +
                    PortaUrl(Config.Porta));
  CURL* c = curl.get();
  // The session stops once it is set up (greeting, EHLO, STARTTLS): no login, no message.
  curl_easy_setopt(c, CURLOPT_CONNECT_ONLY, 1L);
  // limite bounds both the connection and the whole session.
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limite.count()));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(limite.count()));
  // An empty prefix leaves the message as libcurl's own text.
  sessao.Executa("");
}

}  // namespace velkor
