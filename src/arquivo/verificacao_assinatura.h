#pragma once
// Which updates are trusted: the public keys of the installation and the signature beside a
// downloaded file, checked before the file is extracted or run.

#include <string>
#include <vector>

#include "arquivo/assinatura.h"
#include "common/trace.h"

namespace velkor {

// The installation's keys folder, <exec-dir>/../keys (the Debian package puts the maker's
// key there).
std::string PastaDeChaves();

// The keys trusted for updates: the PEM files ("*.pub", "*.pem") of the keys folder and the
// files INSTALACAO/ChavesAtualizacao of Config.ini names (";"-separated). The folder and
// every file count only when they are no link, belong to root or to the owner of the
// running executable, and are not writable by group or others; anything else is ignored
// with a log line. Empty (with a log line) when no key is trusted.
std::vector<ChavePublica> ChavesDeAtualizacao(const Trace& trace);

// Checks the file at caminho against its signature "<caminho>.sig": a valid signature by a
// trusted key, naming this file (its name, in any case) and carrying its SHA-256. True with
// the signature read; false with a log line saying why (no key, no signature, another
// file's, altered bytes). Nothing of the file is run or extracted here.
[[nodiscard]] bool ArquivoAssinado(const std::string& caminho, AssinaturaArquivo& assinatura,
                                   const Trace& trace);

// The signature's path beside a file.
std::string CaminhoDaAssinatura(const std::string& caminho);

}  // namespace velkor
