#include "arquivo/copia_arquivo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include "common/unique_fd.h"

namespace velkor {
namespace {

[[noreturn]] void Falha(const std::string& acao, const std::string& caminho) {
  throw std::runtime_error(acao + " " + caminho + ": " + std::strerror(errno));
}

void CopiaConteudo(int origem, int destino, const std::string& caminho) {
  char bloco[64 * 1024];
  for (;;) {
    const ssize_t lidos = ::read(origem, bloco, sizeof bloco);
    if (lidos == 0) return;
    if (lidos < 0) {
      if (errno == EINTR) continue;
      Falha("read", caminho);
    }
    for (ssize_t feitos = 0; feitos < lidos;) {
      const ssize_t escritos =
          ::write(destino, bloco + feitos, static_cast<size_t>(lidos - feitos));
      if (escritos < 0) {
        if (errno == EINTR) continue;
        Falha("write", caminho);
      }
      feitos += escritos;
    }
  }
}

// The temporary file goes away unless it was renamed into place.
struct Temporario {
  std::string caminho;
  bool mantido = false;
  ~Temporario() {
    if (!mantido) ::unlink(caminho.c_str());
  }
};

}  // namespace

bool CopiaArquivo(const std::string& origem, const std::string& destino, const Trace& trace) {
  UniqueFd fonte(::open(origem.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat info {};
  if (!fonte || ::fstat(fonte.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    trace.Note("Arquivo de origem não lido = " + origem + " (" +
               (fonte ? "não é um arquivo comum" : std::strerror(errno)) + ")");
    return false;
  }
  Temporario temporario{destino + ".parcial"};
  ::unlink(temporario.caminho.c_str());  // a leftover of an interrupted copy, never followed
  UniqueFd alvo(::open(temporario.caminho.c_str(),
                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!alvo) Falha("open", temporario.caminho);
  CopiaConteudo(fonte.get(), alvo.get(), origem);
  if (::fsync(alvo.get()) != 0) Falha("fsync", temporario.caminho);
  if (::rename(temporario.caminho.c_str(), destino.c_str()) != 0) Falha("rename", destino);
  temporario.mantido = true;
  return true;
}

}  // namespace velkor
