#include "arquivo/troca_executavel.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "arquivo/copia_arquivo.h"
#include "common/files.h"
#include "common/unique_fd.h"

namespace velkor {
namespace fs = std::filesystem;
namespace {

std::string Erro() { return std::strerror(errno); }

// The previous file as FAnterior: a second name of the same file when both are on one
// disk, a copy otherwise.
bool GuardaAnterior(const std::string& FInstalado, const std::string& FAnterior,
                    const Trace& trace) {
  std::error_code erro;
  fs::remove(FAnterior, erro);
  if (::link(FInstalado.c_str(), FAnterior.c_str()) == 0) return true;
  if (CopiaArquivo(FInstalado, FAnterior, trace)) return true;
  trace.Note("Não foi possível guardar o arquivo instalado em " + FAnterior);
  return false;
}

// Permissions and owner of the file that will take the installed one's place.
void AjustaNovo(const std::string& FNovo, const std::string& FInstalado) {
  struct stat instalado {};
  const bool havia = ::stat(FInstalado.c_str(), &instalado) == 0;
  UniqueFd novo(::open(FNovo.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!novo) return;
  // Never a set-user or set-group program: those bits of the installed file are not copied.
  static_cast<void>(::fchmod(novo.get(), havia ? (instalado.st_mode & 0777) : 0755));
  GiveToOwnerOf(novo.get(), havia ? FInstalado : fs::path(FInstalado).parent_path().string());
}

// The new file on the installed one's disk, under a name of its own beside it.
std::string AoLadoDoInstalado(const std::string& FNovo, const std::string& FInstalado,
                              const Trace& trace) {
  const fs::path instalado(FInstalado);
  const std::string ao_lado =
      (instalado.parent_path() / ("." + instalado.filename().string() + ".novo")).string();
  std::error_code erro;
  fs::remove(ao_lado, erro);
  return CopiaArquivo(FNovo, ao_lado, trace) ? ao_lado : std::string();
}

bool Renomeia(const std::string& de, const std::string& para, const Trace& trace) {
  if (::rename(de.c_str(), para.c_str()) == 0) return true;
  trace.Note("Não foi possível mover " + de + " para " + para + " (" + Erro() + ")");
  return false;
}

// One rename when both are on one disk; otherwise a copy beside the installed file first.
bool PoeNoLugar(const std::string& FNovo, const std::string& FInstalado, const Trace& trace) {
  if (::rename(FNovo.c_str(), FInstalado.c_str()) == 0) return true;
  if (errno != EXDEV) {
    trace.Note("Não foi possível mover " + FNovo + " para " + FInstalado + " (" + Erro() + ")");
    return false;
  }
  const std::string ao_lado = AoLadoDoInstalado(FNovo, FInstalado, trace);
  if (ao_lado.empty()) return false;
  if (!Renomeia(ao_lado, FInstalado, trace)) {
    std::error_code erro;
    fs::remove(ao_lado, erro);
    return false;
  }
  std::error_code erro;
  fs::remove(FNovo, erro);
  return true;
}

}  // namespace

bool TrocaExecutavel(const std::string& FNovo, const std::string& FInstalado,
                     const std::string& FAnterior, const Trace& trace) {
  trace.Detail("Novo", FNovo);
  trace.Detail("Instalado", FInstalado);
  trace.Detail("Anterior", FAnterior);
  const bool havia = Existe(FInstalado);
  if (havia && !GuardaAnterior(FInstalado, FAnterior, trace)) return false;
  AjustaNovo(FNovo, FInstalado);
  const bool trocado = PoeNoLugar(FNovo, FInstalado, trace);
  if (!Existe(FInstalado) && havia) {
    trace.Note("Arquivo instalado ausente após a troca: restaurado de " + FAnterior);
    static_cast<void>(Renomeia(FAnterior, FInstalado, trace));
  }
  return trocado;
}

}  // namespace velkor
