/*
 * Sets aside an earlier download of the executable, extracts the package in the download folder,
 * and keeps whichever of the two executables is newer. Only that file stays in the download
 * folder, and only when it is newer than the installed executable. A DownloadAnterior object
 * follows one call to AbrePacote: Guarda must run before the extraction. After Guarda, either
 * Restaura or Descarta ends the set-aside state, so the earlier file goes back or is deleted.
 */
#include "arquivo/pacote_baixado.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

#include "common/file_version.h"
#include "common/files.h"
#include "common/folders.h"
#include "zip/extract.h"

namespace velkor {
namespace {

// Errors are ignored, so a missing file is not a failure.
void Remove(const std::string& caminho) {
  std::error_code erro;
  std::filesystem::remove(caminho, erro);
}

// An earlier download set aside while the package is opened, and brought back unless the
// extracted executable replaces it.
class DownloadAnterior {
 public:
  // For FBase "Zemor", guardado_ is "<download folder>Zemorold.exe". caminho_ is the path the
  // extracted executable will also take.
  DownloadAnterior(const std::string& FBase, const std::string& FExecutavel)
      : caminho_(CaminhoDoExecutavel(PastaExecTempDownload(), FExecutavel)),
        guardado_(PastaExecTempDownload() + FBase + "old.exe") {}

  // Nothing to set aside counts as success. A stale copy is removed first, so the rename can take
  // its name.
  bool Guarda(const Trace& trace) {
    if (!Existe(caminho_)) return true;
    Remove(guardado_);
    // The assignment sets ativo_ and returns true.
    if (std::rename(caminho_.c_str(), guardado_.c_str()) == 0) return ativo_ = true;
    trace.Note("Não foi possível renomear o arquivo de execução baixado anteriormente");
    return false;
  }
  std::string Versao() const { return ativo_ ? VersaoArquivo(guardado_) : std::string(); }
  // The extracted file (if any) goes; the earlier one takes its name again.
  void Restaura(const std::string& FExtraido) {
    if (!ativo_) return;
    Remove(FExtraido);
    // A failed rename is not reported; the flag is cleared all the same.
    static_cast<void>(std::rename(guardado_.c_str(), caminho_.c_str()));
    ativo_ = false;
  }
  void Descarta() {
    if (ativo_) Remove(guardado_);
    ativo_ = false;
  }

 private:
  std::string caminho_, guardado_;
  bool ativo_ = false;  // an earlier download is set aside
};

}  // namespace

PacoteAberto AbrePacote(const std::string& FPacote, const std::string& FExecutavel,
                        const Trace& trace) {
  const std::string pasta = PastaExecTempDownload();
  const std::string base = ExtractFileNameOnly(FPacote);
  DownloadAnterior anterior(base, FExecutavel);
  if (!anterior.Guarda(trace)) return PacoteAberto::Falhou;
  if (!ExtraiZip(pasta + FPacote, pasta, false)) {
    trace.Note("Não foi possível extrair o arquivo baixado");
    // Extraction failed, so no extracted file is named; only the earlier download is brought back.
    anterior.Restaura("");
    return PacoteAberto::Falhou;
  }
  const std::string extraido = CaminhoDoExecutavel(pasta, FExecutavel);
  const std::string versao = Existe(extraido) ? VersaoArquivo(extraido) : std::string();
  if (versao.empty()) {
    trace.Note((Existe(extraido) ? "Versão do arquivo extraído não legível = "
                                 : "Executável ausente no pacote = ") +
               FExecutavel);
    anterior.Restaura(extraido);
    return PacoteAberto::Falhou;
  }
  trace.Detail("Versão extraída", versao);
  // Keeps the earlier download when the extracted version compares lower; otherwise the extracted
  // one wins.
  if (ComparaVersoes(versao, anterior.Versao()) < 0)
    anterior.Restaura(extraido);
  else
    anterior.Descarta();

  // Same path as extraido: after Restaura it holds the earlier download again, so baixado is
  // whichever file was kept.
  const std::string baixado = CaminhoDoExecutavel(pasta, FExecutavel);
  if (ComparaVersoes(VersaoExe(CaminhoDoExecutavel(PastaExec(), FExecutavel), false),
                     VersaoArquivo(baixado)) < 0) {
    trace.Note(
        "Versão do arquivo \"exe\" extraído é superior à instalada atualmente. Seguir com "
        "instalação");
    return PacoteAberto::Instalar;
  }
  trace.Note("Versão do arquivo \"exe\" extraído é inferior à instalada atualmente");
  // Not newer than the installed executable, so the kept download is deleted.
  Remove(baixado);
  return PacoteAberto::Descartado;
}

}  // namespace velkor
