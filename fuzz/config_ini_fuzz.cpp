// Config.ini as the file's bytes reach the reader (UTF-8 or Windows-1252): single keys, a
// numeric limit, and the read-change-write of a key. A file that is not INI raises
// std::runtime_error, the documented refusal.

#include <stdexcept>

#include "common/config_ini.h"
#include "fuzz_support.h"

using namespace velkor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::PastaDaExecucao();
  fuzz::GravaArquivo(CaminhoConfigIni(), fuzz::Texto(data, size));
  try {
    static_cast<void>(ParametroIni("INSTALACAO", "WhatsGWUrl", "padrão", false));
    static_cast<void>(ParametroIni("dados", "DATABASE", "", false));
    static_cast<void>(ParametroIniLimite("INSTALACAO", "ZipEntradasMaximo", 10000));
    static_cast<void>(ParametroIni("ttaBackup", "TempoVerificacao", "3600", true));
    GravaParametroIni("INSTALACAO", "WebKey", "chave çã");
    ExcluiChaveIni("LOG", "LogAtivo");
  } catch (const std::runtime_error&) {
  }
  return 0;
}
