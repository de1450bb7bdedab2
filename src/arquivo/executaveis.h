#pragma once
// The suite's executables that the file service keeps up to date: their names, the names
// of their files (package, signature) and whether a downloaded one is trusted.

#include <array>
#include <string>

#include "arquivo/assinatura.h"
#include "common/trace.h"

namespace velkor {

// The executables of the suite that are kept up to date, in this order.
inline const std::array<std::string, 3> FExecList = {"Zemor.exe", "VelkorInstall.exe",
                                                     "VelkorServiceRDW.exe"};

// The answer names the file to fetch and, later, to install beside the running programs:
// only a bare name of the managed list is taken (refusals are noted in trace).
bool ArquivoAceito(const std::string& FArquivo, const Trace& trace);

// FArquivo with its extension replaced ("Zemor.exe" gives "Zemor.zip").
std::string ComExtensao(const std::string& FArquivo, const std::string& extensao);

// The managed executable a file to install stands for: the name itself, or the executable
// of a package ("Zemor.zip" gives "Zemor.exe"); empty when none.
std::string ExecutavelGerenciado(const std::string& FNome);

// FNome ends with extensao, in any case.
bool TemExtensao(const std::string& FNome, const std::string& extensao);

// A plain file (not a link, not a folder) at caminho.
bool ArquivoComum(const std::string& caminho);

// Removes a downloaded file and the signature beside it, whichever exist.
void RemoveComAssinatura(const std::string& caminho);

enum class Confianca {
  Aceito,    // signed by a trusted key, newer than the installed executable
  Antigo,    // signed, not newer: removed, nothing to install
  Recusado,  // not signed as it must be: removed
};

// A downloaded file of the managed executable FExecutavel (a package or the executable) is
// taken only with its valid signature, for its own name and a version newer than the
// installed one; checked before it is extracted or run.
Confianca ConfiancaDoBaixado(const std::string& FCaminho, const std::string& FExecutavel,
                             AssinaturaArquivo& assinatura, const Trace& trace);

}  // namespace velkor
