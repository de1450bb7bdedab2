#pragma once
// Fetches one file over HTTPS (or HTTP where allowed) straight to disk: the body goes through
// a file of a temporary name in the destination's folder, renamed to the final name only
// when the whole body arrived, so the final name never holds a partial file.

#include <cstdint>
#include <string>

namespace velkor {

struct OpcoesDownload {
  bool verificaTLS = true;           // verify HTTPS peers against the system's CA store
  bool httpPermitido = false;        // accept a plain http:// address (a local repository)
  int connectTimeout = 10000;        // ms to establish the connection
  int semProgresso = 300000;         // ms without a byte received before giving up
  int redirecionamentosMaximos = 5;  // a repository may send the client to a mirror
  std::uint64_t tamanhoMaximo = 1073741824;  // bytes a body may have (1 GiB)
  std::uint64_t margemLivre = 64 << 20;      // bytes the destination's disk keeps free
  std::string ondeTamanhoMaximo;             // where the limit is set, for its log line
};

// Fetches url into destino (a full path; its folder must exist; an existing file of that
// name is replaced when the download completes). Traces a line every tenth of the body
// when its size is known; the address is logged without credentials (UrlParaLog). False
// with a log line for an expected refusal: an address that is not https (http only with
// HttpPermitido), an answer that is not 2xx, a transfer without progress for SemProgresso, a
// body (announced or received) over TamanhoMaximo or over the destination disk's free space
// less MargemLivre. A transport failure (refused connection, TLS, a body
// cut short) or a local file failure raises std::runtime_error. On every path other than
// success no file of the temporary name is left.
[[nodiscard]] bool BaixaArquivo(const std::string& url, const std::string& destino,
                                const OpcoesDownload& opcoes);

// True when url lies below base: the same scheme, host and port (a user and password are
// not compared), and a path below base's path (at a "/"), with no "." or ".." segment and no
// backslash or escaped slash, backslash or dot that could lead elsewhere. An address that
// cannot be parsed is below nothing.
[[nodiscard]] bool EnderecoSob(const std::string& url, const std::string& base);

}  // namespace velkor
