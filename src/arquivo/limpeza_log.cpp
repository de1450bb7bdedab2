#include "arquivo/data_arquivo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <set>
#include <string>

#include "common/clock.h"
#include "common/files.h"
#include "common/folders.h"
#include "common/trace.h"
#include "common/unique_fd.h"
#include "common/utf8.h"

namespace velkor {
namespace {

constexpr int kDiasDeLogMantidos = 7;  // besides today's

// This executable's log names of today and the days kept, by the moments 24 hours apart.
std::set<std::string> LogsMantidos() {
  std::set<std::string> nomes;
  const DateTime agora = Now();
  for (int dia = 0; dia <= kDiasDeLogMantidos; ++dia)
    nomes.insert(NomeExecutavel() +
                 FormatDateTime("yyyyMMdd", agora - std::chrono::hours(24) * dia) + ".log");
  return nomes;
}

// "*.log" as the suite's folder searches match it: the extension in any case.
bool NomeDeLog(const std::string& nome) {
  return nome.size() >= 4 && UpperCase(nome.substr(nome.size() - 4)) == ".LOG";
}

bool ArquivoRegular(int pasta, const std::string& nome) {
  struct stat info {};
  return ::fstatat(pasta, nome.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode);
}
}  // namespace

bool TDataArquivo::ComandoExecutaLimpezaLog() {
  Trace trace(Method("ComandoExecutaLimpezaLog"));
  const std::string caminho = PastaExec() + "Log/";
  trace.Detail("Pasta", caminho);
  // Without the trailing '/', which would make the kernel follow a link in the folder's place.
  const std::string semBarra = caminho.substr(0, caminho.size() - 1);
  UniqueFd pasta(::open(semBarra.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!pasta) {
    trace.Note("Pasta de log não aberta (" + std::string(std::strerror(errno)) + ")");
    trace.Result(true);
    return true;
  }
  const std::set<std::string> mantidos = LogsMantidos();
  int excluidos = 0;
  for (const std::string& nome : NomesNaPasta(pasta.get())) {
    if (!NomeDeLog(nome) || mantidos.count(nome) || !ArquivoRegular(pasta.get(), nome)) continue;
    // A link put in the file's place meanwhile is removed itself, never its target.
    if (::unlinkat(pasta.get(), nome.c_str(), 0) == 0)
      ++excluidos;
    else
      trace.Note("Arquivo não excluído = " + nome + " (" + std::strerror(errno) + ")");
  }
  trace.Detail("Arquivos excluídos", excluidos);
  trace.Result(true);
  return true;
}

}  // namespace velkor
