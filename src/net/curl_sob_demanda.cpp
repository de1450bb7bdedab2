// libcurl loaded at its first use instead of at the process's start. With the two dozen
// libraries it brings (TLS, Kerberos, LDAP, SSH, RTMP, IDN) it was over a third of the start
// of every command, and most commands send nothing (`danfe`, `ctl`, `log`, `queue`). The
// executable is not linked with it: it defines the functions of libcurl that the net layer
// calls, and each one looks the library's own up once and hands the call on.

#include <curl/curl.h>

#include <cstdarg>

#include "common/biblioteca_sob_demanda.h"

namespace velkor {
namespace {

// The library as the package depends on it (scripts/package).
constexpr const char* kLibcurl = "libcurl.so.4";

// The handle curl_url_get reads: const in the libcurl of later releases.
template <typename>
struct Primeiro;
template <typename R, typename P, typename... Resto>
struct Primeiro<R(P, Resto...)> {
  using Parametro = P;
};
using UrlLida = Primeiro<decltype(::curl_url_get)>::Parametro;

}  // namespace
}  // namespace velkor

// libcurl's own function of this name, looked up at its first call.
#define VELKOR_LIBCURL(nome)                                                               \
  ([] {                                                                                     \
    static auto* const funcao = velkor::FuncaoDaBiblioteca<decltype(::nome)>(velkor::kLibcurl, \
                                                                            #nome);         \
    return funcao;                                                                          \
  }())

extern "C" {

CURLcode curl_global_init(long flags) { return VELKOR_LIBCURL(curl_global_init)(flags); }

CURL* curl_easy_init() { return VELKOR_LIBCURL(curl_easy_init)(); }
void curl_easy_cleanup(CURL* curl) { VELKOR_LIBCURL(curl_easy_cleanup)(curl); }
CURLcode curl_easy_perform(CURL* curl) { return VELKOR_LIBCURL(curl_easy_perform)(curl); }
const char* curl_easy_strerror(CURLcode code) {
  return VELKOR_LIBCURL(curl_easy_strerror)(code);
}

// The value's type is told by the option's number, as libcurl itself reads it.
CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...) {
  auto* const propria = VELKOR_LIBCURL(curl_easy_setopt);
  va_list valor;
  va_start(valor, option);
  CURLcode resultado;
  if (option < CURLOPTTYPE_OBJECTPOINT)
    resultado = propria(curl, option, va_arg(valor, long));
  else if (option < CURLOPTTYPE_FUNCTIONPOINT)
    resultado = propria(curl, option, va_arg(valor, void*));
  else if (option < CURLOPTTYPE_OFF_T)
    resultado = propria(curl, option, va_arg(valor, void (*)()));
  else if (option < CURLOPTTYPE_BLOB)
    resultado = propria(curl, option, va_arg(valor, curl_off_t));
  else
    resultado = propria(curl, option, va_arg(valor, void*));
  va_end(valor);
  return resultado;
}

// Every information's value is given as a pointer to where it goes.
CURLcode curl_easy_getinfo(CURL* curl, CURLINFO info, ...) {
  va_list valor;
  va_start(valor, info);
  void* const destino = va_arg(valor, void*);
  va_end(valor);
  return VELKOR_LIBCURL(curl_easy_getinfo)(curl, info, destino);
}

curl_slist* curl_slist_append(curl_slist* lista, const char* texto) {
  return VELKOR_LIBCURL(curl_slist_append)(lista, texto);
}
void curl_slist_free_all(curl_slist* lista) { VELKOR_LIBCURL(curl_slist_free_all)(lista); }

curl_mime* curl_mime_init(CURL* easy) { return VELKOR_LIBCURL(curl_mime_init)(easy); }
void curl_mime_free(curl_mime* mime) { VELKOR_LIBCURL(curl_mime_free)(mime); }
curl_mimepart* curl_mime_addpart(curl_mime* mime) {
  return VELKOR_LIBCURL(curl_mime_addpart)(mime);
}
CURLcode curl_mime_type(curl_mimepart* parte, const char* tipo) {
  return VELKOR_LIBCURL(curl_mime_type)(parte, tipo);
}
CURLcode curl_mime_encoder(curl_mimepart* parte, const char* codificacao) {
  return VELKOR_LIBCURL(curl_mime_encoder)(parte, codificacao);
}
CURLcode curl_mime_data(curl_mimepart* parte, const char* dados, size_t tamanho) {
  return VELKOR_LIBCURL(curl_mime_data)(parte, dados, tamanho);
}
CURLcode curl_mime_data_cb(curl_mimepart* parte, curl_off_t tamanho, curl_read_callback le,
                           curl_seek_callback posiciona, curl_free_callback libera, void* dados) {
  return VELKOR_LIBCURL(curl_mime_data_cb)(parte, tamanho, le, posiciona, libera, dados);
}
CURLcode curl_mime_filedata(curl_mimepart* parte, const char* arquivo) {
  return VELKOR_LIBCURL(curl_mime_filedata)(parte, arquivo);
}
CURLcode curl_mime_headers(curl_mimepart* parte, curl_slist* cabecalhos, int posse) {
  return VELKOR_LIBCURL(curl_mime_headers)(parte, cabecalhos, posse);
}

CURLU* curl_url() { return VELKOR_LIBCURL(curl_url)(); }
void curl_url_cleanup(CURLU* url) { VELKOR_LIBCURL(curl_url_cleanup)(url); }
CURLUcode curl_url_get(velkor::UrlLida url, CURLUPart parte, char** texto, unsigned int flags) {
  return VELKOR_LIBCURL(curl_url_get)(url, parte, texto, flags);
}
CURLUcode curl_url_set(CURLU* url, CURLUPart parte, const char* texto, unsigned int flags) {
  return VELKOR_LIBCURL(curl_url_set)(url, parte, texto, flags);
}
void curl_free(void* p) { VELKOR_LIBCURL(curl_free)(p); }

}  // extern "C"
