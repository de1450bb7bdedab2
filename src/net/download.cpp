/*
 * Downloads one address into a file with libcurl, and decides whether an address lies beneath a
 * base address. BaixaArquivo admits only the allowed schemes, opens the destination's folder,
 * creates the file there and runs one transfer whose two callbacks share a
 * TransferenciaParaArquivo. GravaCorpo writes and counts the body against the size limit and the
 * free-space margin; AcompanhaDownload checks an announced size once, notes progress by tenths and
 * ends a stalled transfer. Afterwards a refusal or stall gives false, a write or transfer error
 * raises, and the file is committed only on a 2xx status. EnderecoSob compares scheme, host, port
 * and path as parsed by libcurl.
 */
#include "net/download.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "common/durable_file.h"
#include "common/trace.h"
#include "common/url.h"
#include "common/unique_fd.h"
#include "common/utf8.h"
#include "net/curl_recursos.h"
#include "net/http.h"

namespace velkor {
namespace {

using Clock = std::chrono::steady_clock;

std::runtime_error ErroDeArquivo(const std::string& oque, const std::string& nome, int erro) {
  return std::runtime_error(oque + " " + nome + ": " + std::strerror(erro));
}

// The folder and the bare name of a full path.
std::pair<std::string, std::string> PastaENome(const std::string& caminho) {
  // Splits at the last slash: "/tmp/a.pdf" gives "/tmp" and "a.pdf", "/a.pdf" gives "/" and
  // "a.pdf"; "a.pdf" (no slash) or "/tmp/" (nothing after it) raises.
  const std::size_t barra = caminho.rfind('/');
  if (barra == std::string::npos || barra + 1 == caminho.size())
    throw std::invalid_argument("Destino do download sem nome de arquivo: " + caminho);
  return {barra == 0 ? "/" : caminho.substr(0, barra), caminho.substr(barra + 1)};
}

// What the transfer callbacks fill in and watch.
struct TransferenciaParaArquivo {
  const Trace* trace = nullptr;
  int fd = -1;
  int erroDeEscrita = 0;
  std::chrono::milliseconds semProgresso{0};
  Clock::time_point ultimoMovimento = Clock::now();
  // Starts at -1 so the first progress call, even with 0 bytes, counts as movement and starts the
  // stall clock.
  curl_off_t recebidos = -1;
  // The last tenth of the announced size that was noted, so each tenth reaches the trace at most
  // once.
  int decimoRegistrado = 0;
  bool tempoEsgotado = false;
  // Bytes accepted by GravaCorpo, counted before they are written; recebidos is libcurl's own
  // count from the progress callback.
  std::uint64_t gravados = 0;
  std::uint64_t tamanhoMaximo = 0, margemLivre = 0;
  std::string ondeTamanhoMaximo;
  bool anunciadoConferido = false;
  std::string recusa;  // why the transfer was ended, as its log line
};

// 16 << 20 is 16,777,216 bytes, so free space is checked on the first chunk and again each time
// the written total crosses a multiple of it.
constexpr std::uint64_t kIntervaloDeEspacoLivre = 16 << 20;  // bytes between checks

// False with the refusal when `faltam` more bytes would exceed the limit or leave the disk
// with less than the margin.
bool Cabe(TransferenciaParaArquivo& t, std::uint64_t total, std::uint64_t faltam) {
  if (total > t.tamanhoMaximo) {
    t.recusa = "Arquivo maior que o máximo de " + std::to_string(t.tamanhoMaximo) + " bytes" +
               (t.ondeTamanhoMaximo.empty() ? "" : " " + t.ondeTamanhoMaximo);
    return false;
  }
  struct statvfs disco {};
  // When the disk cannot be queried the data is let through, and a full disk then shows up as a
  // write error.
  if (::fstatvfs(t.fd, &disco) != 0) return true;  // the write itself will tell
  const std::uint64_t livres = static_cast<std::uint64_t>(disco.f_bavail) * disco.f_frsize;
  // livres >= margem is tested first so the unsigned subtraction cannot wrap; e.g. 100 MB free
  // with a 10 MB margin admits up to 90 MB, so 95 MB still to come is refused.
  if (livres >= t.margemLivre && livres - t.margemLivre >= faltam) return true;
  t.recusa = "Espaço livre insuficiente no destino: " + std::to_string(livres) + " bytes livres, " +
             std::to_string(faltam) + " a receber, margem de " + std::to_string(t.margemLivre) +
             " bytes";
  return false;
}

std::size_t GravaCorpo(char* dados, std::size_t, std::size_t tamanho, void* user) {
  auto* t = static_cast<TransferenciaParaArquivo*>(user);
  // Example: with 16,000,000 bytes written, a chunk of 800,000 ends at 16,800,000, past
  // 16,777,216, so the disk is checked for this chunk.
  const bool verificaDisco =
      t->gravados / kIntervaloDeEspacoLivre != (t->gravados + tamanho) / kIntervaloDeEspacoLivre ||
      t->gravados == 0;
  // The size limit is checked on every chunk; Cabe is called only to write the refusal text, which
  // its first test always does here since the total is over the limit.
  if (t->gravados + tamanho > t->tamanhoMaximo) {
    static_cast<void>(Cabe(*t, t->gravados + tamanho, 0));
    return 0;  // ends the transfer
  }
  if (verificaDisco && !Cabe(*t, t->gravados + tamanho, tamanho)) return 0;
  t->gravados += tamanho;
  // write may take only part of the chunk, so the loop goes on from where it stopped and retries
  // on EINTR; a write of 0 bytes is recorded as ENOSPC. Returning anything but tamanho makes
  // libcurl end the transfer with a write error.
  for (std::size_t gravados = 0; gravados < tamanho;) {
    const ssize_t n = ::write(t->fd, dados + gravados, tamanho - gravados);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      t->erroDeEscrita = n < 0 ? errno : ENOSPC;
      return 0;  // ends the transfer
    }
    gravados += static_cast<std::size_t>(n);
  }
  return tamanho;
}

void RegistraProgresso(TransferenciaParaArquivo& t, curl_off_t total, curl_off_t recebidos) {
  if (total <= 0) return;
  // E.g. 4,500,000 of 10,000,000 bytes gives tenth 4, noted as 40%; a jump from tenth 2 to 5 notes
  // only 50%. An unknown size (total 0) notes nothing.
  const int decimo = static_cast<int>(recebidos * 10 / total);
  if (decimo <= t.decimoRegistrado) return;
  t.decimoRegistrado = decimo;
  t.trace->Note("Recebido " + std::to_string(decimo * 10) + "% (" + std::to_string(recebidos) +
                " de " + std::to_string(total) + " bytes)");
}

int AcompanhaDownload(void* user, curl_off_t total, curl_off_t recebidos, curl_off_t,
                           curl_off_t) {
  auto* t = static_cast<TransferenciaParaArquivo*>(user);
  // An announced size is judged before its body arrives.
  if (total > 0 && !t->anunciadoConferido) {
    t->anunciadoConferido = true;
    const auto anunciado = static_cast<std::uint64_t>(total);
    if (!Cabe(*t, anunciado, anunciado - std::min<std::uint64_t>(anunciado, t->gravados))) return 1;
  }
  const Clock::time_point agora = Clock::now();
  if (recebidos != t->recebidos) {
    t->recebidos = recebidos;
    t->ultimoMovimento = agora;
    RegistraProgresso(*t, total, recebidos);
    return 0;
  }
  // With no new bytes the transfer ends once semProgresso has passed since the last movement; a
  // zero semProgresso ends it at the first call without new bytes.
  if (agora - t->ultimoMovimento < t->semProgresso) return 0;
  t->tempoEsgotado = true;
  return 1;
}

// "https" always, "http" only where allowed; anything else is refused before connecting.
const char* ProtocolosPermitidos(const std::string& url, const OpcoesDownload& opcoes,
                                 const Trace& trace) {
  const std::string inicio = LowerCase(url.substr(0, 8));
  const char* protocolos = opcoes.httpPermitido ? "http,https" : "https";
  if (inicio == "https://") return protocolos;
  if (inicio.rfind("http://", 0) == 0 && opcoes.httpPermitido) return protocolos;
  trace.Note(inicio.rfind("http://", 0) == 0
                 ? "Endereço http não permitido (Config.ini, INSTALACAO, RepositorioHttpPermitido)"
                 : "Endereço não é https");
  return nullptr;
}

void Configura(CURL* c, const std::string& url, const char* protocolos,
               const OpcoesDownload& opcoes, TransferenciaParaArquivo& t, char* erro) {
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  // NOSIGNAL keeps libcurl from using signals for its timeouts.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, erro);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, protocolos);
  // Redirects are held to the same scheme list, so an https address cannot be redirected to http
  // unless http is allowed.
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, protocolos);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, long(opcoes.redirecionamentosMaximos));
  // Error statuses do not end the transfer; their body is written like any other, and BaixaArquivo
  // then judges the status and does not commit.
  curl_easy_setopt(c, CURLOPT_FAILONERROR, 0L);
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  // Only connecting has a time limit here; idle time during the transfer is judged by
  // AcompanhaDownload.
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(opcoes.connectTimeout));
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, opcoes.verificaTLS ? 1L : 0L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, opcoes.verificaTLS ? 2L : 0L);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, GravaCorpo);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, AcompanhaDownload);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
  // Without NOPROGRESS 0 libcurl would never call AcompanhaDownload, and neither the announced
  // size nor stalls would be checked.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
}

}  // namespace

bool BaixaArquivo(const std::string& url, const std::string& destino,
                  const OpcoesDownload& opcoes) {
  Trace trace("BaixaArquivo");
  trace.Detail("URL", UrlParaLog(url));
  trace.Detail("Destino", destino);
  const char* protocolos = ProtocolosPermitidos(url, opcoes, trace);
  if (!protocolos) {
    trace.Result(false);
    return false;
  }
  const auto [caminhoDaPasta, nome] = PastaENome(destino);
  UniqueFd pasta(::open(caminhoDaPasta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!pasta) throw ErroDeArquivo("Pasta de destino não aberta", caminhoDaPasta, errno);
  // The body goes to a file of its own, never through a link, removed again unless the whole
  // body arrived.
  DurableFile arquivo(pasta.get(), nome, destino);

  IniciaCurl();
  std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
  if (!curl) throw std::runtime_error("Cliente HTTP não pôde ser criado");
  TransferenciaParaArquivo t;
  t.trace = &trace;
  t.fd = arquivo.fd();
  t.semProgresso = std::chrono::milliseconds(opcoes.semProgresso);
  t.tamanhoMaximo = opcoes.tamanhoMaximo;
  t.margemLivre = opcoes.margemLivre;
  t.ondeTamanhoMaximo = opcoes.ondeTamanhoMaximo;
  // The error buffer and t live in this frame, which outlives curl_easy_perform, the call during
  // which libcurl writes to them.
  char erro[CURL_ERROR_SIZE] = "";
  Configura(curl.get(), url, protocolos, opcoes, t, erro);

  const CURLcode code = curl_easy_perform(curl.get());
  // A refusal or stall is looked at before the CURLcode because the abort it caused also makes the
  // transfer fail, which would otherwise raise instead of returning false.
  if (!t.recusa.empty()) {
    trace.Note(t.recusa);
    trace.Result(false);
    return false;
  }
  if (t.tempoEsgotado) {
    trace.Note("Tempo de espera esgotado");
    trace.Result(false);
    return false;
  }
  // A failed write raises with its errno; any other transfer failure raises with libcurl's
  // detailed text when it wrote one, else its generic text for the code.
  if (t.erroDeEscrita) throw ErroDeArquivo("Arquivo não gravado", destino, t.erroDeEscrita);
  if (code != CURLE_OK)
    throw std::runtime_error("Download falhou: " +
                             std::string(*erro ? erro : curl_easy_strerror(code)));
  long status = 0;
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
  trace.Detail("Retorno", static_cast<int>(status));
  if (status < 200 || status > 299) {
    trace.Note("Arquivo não baixado");
    trace.Result(false);
    return false;
  }
  arquivo.Commit();
  // recebidos stays -1 when the progress callback never ran, and is then reported as 0.
  trace.Detail("Bytes recebidos", static_cast<std::int64_t>(t.recebidos < 0 ? 0 : t.recebidos));
  trace.Result(true);
  return true;
}

namespace {

struct CurlUrlFree {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

struct PartesDoEndereco {
  std::string esquema, host, porta, caminho;
};

// The parts of an absolute address; false when it is not one.
bool Partes(const std::string& url, PartesDoEndereco& partes) {
  std::unique_ptr<CURLU, CurlUrlFree> u(curl_url());
  // CURLU_PATH_AS_IS keeps "." and ".." segments in the parsed path so CaminhoDireto can refuse
  // them; an address that does not parse as absolute gives false.
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), CURLU_PATH_AS_IS) != CURLUE_OK)
    return false;
  auto parte = [&u](CURLUPart qual, std::string& valor, unsigned flags) {
    char* texto = nullptr;
    const CURLUcode code = curl_url_get(u.get(), qual, &texto, flags);
    valor = code == CURLUE_OK && texto ? texto : "";
    curl_free(texto);
    return code == CURLUE_OK;
  };
  return parte(CURLUPART_SCHEME, partes.esquema, 0) && parte(CURLUPART_HOST, partes.host, 0) &&
         parte(CURLUPART_PORT, partes.porta, CURLU_DEFAULT_PORT) &&
         parte(CURLUPART_PATH, partes.caminho, 0);
}

// A path whose segments cannot lead out of a folder: no "." or "..", no escaped slash,
// backslash or dot (which a server may decode into one), no backslash.
bool CaminhoDireto(const std::string& caminho) {
  const std::string minusculo = LowerCase(caminho);
  for (const char* escapado : {"%2f", "%5c", "%2e", "\\"})
    if (minusculo.find(escapado) != std::string::npos) return false;
  std::size_t inicio = 0;
  // The loop runs up to size inclusive so the last segment, after the final slash, is checked too:
  // "/a/../b" and "/a/.." are refused, "/a/b" passes.
  while (inicio <= caminho.size()) {
    const std::size_t barra = std::min(caminho.find('/', inicio), caminho.size());
    const std::string segmento = caminho.substr(inicio, barra - inicio);
    if (segmento == "." || segmento == "..") return false;
    inicio = barra + 1;
  }
  return true;
}

}  // namespace

bool EnderecoSob(const std::string& url, const std::string& base) {
  PartesDoEndereco endereco, raiz;
  if (!Partes(url, endereco) || !Partes(base, raiz)) return false;
  if (LowerCase(endereco.esquema) != LowerCase(raiz.esquema) ||
      LowerCase(endereco.host) != LowerCase(raiz.host) || endereco.porta != raiz.porta)
    return false;
  if (!CaminhoDireto(endereco.caminho) || !CaminhoDireto(raiz.caminho)) return false;
  std::string prefixo = raiz.caminho;
  if (prefixo.empty() || prefixo.back() != '/') prefixo += '/';
  return endereco.caminho.rfind(prefixo, 0) == 0 && endereco.caminho.size() > prefixo.size();
}

}  // namespace velkor
