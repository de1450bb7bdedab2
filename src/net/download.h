#pragma once
// Fetches one file over HTTPS (or HTTP where allowed) straight to disk: the body goes through
// a file of a temporary name in the destination's folder, renamed to the final name only
// when the whole body arrived, so the final name never holds a partial file.

#include <cstdint>
#include <string>

namespace velkor {

struct OpcoesDownload {
  bool VerificaTLS = true;           // verify HTTPS peers against the system's CA store
  bool HttpPermitido = false;        // accept a plain http:// address (a local repository)
  int ConnectTimeout = 10000;        // ms to establish the connection
  int SemProgresso = 300000;         // ms without a byte received before giving up
  int RedirecionamentosMaximos = 5;  // a repository may send the client to a mirror
};

// Fetches url into destino (a full path; its folder must exist; an existing file of that
// name is replaced when the download completes). Traces a line every tenth of the body
// when its size is known. False with a log line for an expected refusal: an address that
// is not https (http only with HttpPermitido), an answer that is not 2xx, or a transfer
// without progress for SemProgresso. A transport failure (refused connection, TLS, a body
// cut short) or a local file failure raises std::runtime_error. On every path other than
// success no file of the temporary name is left.
[[nodiscard]] bool BaixaArquivo(const std::string& url, const std::string& destino,
                                const OpcoesDownload& opcoes);

}  // namespace velkor
