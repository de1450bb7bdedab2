// The bytes as a ZIP archive extracted into an empty folder, with small limits in
// Config.ini so that the limit checks are reached too. Refusals give false; unsafe names
// and broken archives raise std::runtime_error (std::filesystem errors among them).

#include <stdexcept>
#include <string>
#include <vector>

#include "common/config_ini.h"
#include "fuzz_support.h"
#include "zip/extract.h"

using namespace velkor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool limites = [] {
    fuzz::PastaDaExecucao();
    fuzz::GravaArquivo(CaminhoConfigIni(),
                       "[INSTALACAO]\nZipTamanhoMaximo=16777216\nZipEntradasMaximo=64\n"
                       "ZipRazaoMaxima=50\n");
    return true;
  }();
  static_cast<void>(limites);
  const auto trabalho = fuzz::PastaDeTrabalho();
  const std::string arquivo = (trabalho / "pacote.zip").string();
  fuzz::GravaArquivo(arquivo, fuzz::Texto(data, size));
  std::vector<std::string> nomes;
  try {
    static_cast<void>(ExtraiZip(arquivo, (trabalho / "destino").string(), false, nomes));
  } catch (const std::runtime_error&) {
  }
  static_cast<void>(ExtraiZip(arquivo, (trabalho / "curto").string(), false));
  return 0;
}
