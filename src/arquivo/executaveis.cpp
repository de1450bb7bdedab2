/*
 * Supplies the name checks, file tests and trust decision that the download and installation code
 * share for the managed executables in FExecList. ConfiancaDoBaixado is the single gate: a
 * downloaded file needs a valid signature and a signed version strictly newer than the installed
 * executable, and anything else is removed together with its ".sig".
 */
#include "arquivo/executaveis.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include "arquivo/verificacao_assinatura.h"
#include "common/file_version.h"
#include "common/folders.h"
#include "common/utf8.h"

namespace velkor {

bool ArquivoAceito(const std::string& FArquivo, const Trace& trace) {
  // ".." and either slash are refused anywhere in the name, before the list is consulted.
  if (FArquivo.find("..") != std::string::npos ||
      FArquivo.find_first_of("/\\") != std::string::npos) {
    trace.Note("Nome de arquivo recusado = " + FArquivo);
    return false;
  }
  // The comparison ignores case, so "zemor.EXE" is accepted.
  for (const std::string& gerenciado : FExecList)
    if (SameTextIgnoringCase(gerenciado, FArquivo)) return true;
  trace.Note("Arquivo fora da lista de executáveis = " + FArquivo);
  return false;
}

std::string ComExtensao(const std::string& FArquivo, const std::string& extensao) {
  // The last dot is used. "a.b.exe" with "" gives "a.b", and a name without a dot just gets the
  // extension appended.
  const std::size_t ponto = FArquivo.rfind('.');
  return (ponto == std::string::npos ? FArquivo : FArquivo.substr(0, ponto)) + extensao;
}

void RemoveComAssinatura(const std::string& caminho) {
  std::error_code erro;
  std::filesystem::remove(caminho, erro);
  std::filesystem::remove(CaminhoDaAssinatura(caminho), erro);
}

bool ArquivoComum(const std::string& caminho) {
  struct stat info {};
  // lstat does not follow links, so a link to a regular file is not plain.
  return ::lstat(caminho.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string ExecutavelGerenciado(const std::string& FNome) {
  // The list's own spelling is returned. "zemor.zip" gives "Zemor.exe".
  for (const std::string& gerenciado : FExecList)
    if (SameTextIgnoringCase(gerenciado, FNome) ||
        SameTextIgnoringCase(ComExtensao(gerenciado, ".zip"), FNome))
      return gerenciado;
  return "";
}

bool TemExtensao(const std::string& FNome, const std::string& extensao) {
  // The size test keeps substr in range.
  return FNome.size() >= extensao.size() &&
         SameTextIgnoringCase(FNome.substr(FNome.size() - extensao.size()), extensao);
}

Confianca ConfiancaDoBaixado(const std::string& FCaminho, const std::string& FExecutavel,
                             AssinaturaArquivo& assinatura, const Trace& trace) {
  if (!ArquivoAssinado(FCaminho, assinatura, trace)) {
    trace.Note("Arquivo baixado recusado e removido = " + FCaminho);
    RemoveComAssinatura(FCaminho);
    return Confianca::Recusado;
  }
  // The installed executable in PastaExec() is the baseline for comparison.
  const std::string instalada = VersaoExe(CaminhoDoExecutavel(PastaExec(), FExecutavel), false);
  // Strictly greater is required, so an equal version counts as old and is discarded.
  if (ComparaVersoes(assinatura.versao, instalada) > 0) return Confianca::Aceito;
  trace.Note("Versão assinada " + assinatura.versao + " não é superior à instalada " + instalada +
             ", arquivo descartado = " + FCaminho);
  RemoveComAssinatura(FCaminho);
  return Confianca::Antigo;
}

}  // namespace velkor
