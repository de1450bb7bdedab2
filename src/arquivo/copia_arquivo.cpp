#include "arquivo/copia_arquivo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

#include "common/unique_fd.h"

namespace velkor {
namespace {

[[noreturn]] void Falha(const std::string& acao, const std::string& caminho) {
  throw std::runtime_error(acao + " " + caminho + ": " + std::strerror(errno));
}

// False when the source holds more than maximo bytes.
bool CopiaConteudo(int origem, int destino, const std::string& caminho, std::uint64_t maximo) {
  char bloco[64 * 1024];
  for (std::uint64_t copiados = 0;;) {
    const ssize_t lidos = ::read(origem, bloco, sizeof bloco);
    if (lidos == 0) return true;
    if (lidos < 0) {
      if (errno == EINTR) continue;
      Falha("read", caminho);
    }
    copiados += static_cast<std::uint64_t>(lidos);
    if (copiados > maximo) return false;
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

bool CopiaArquivo(const std::string& origem, const std::string& destino, const Trace& trace,
                  std::uint64_t tamanhoMaximo, const std::string& ondeLimite) {
  UniqueFd fonte(::open(origem.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat info {};
  if (!fonte || ::fstat(fonte.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    trace.Note("Arquivo de origem não lido = " + origem + " (" +
               (fonte ? "não é um arquivo comum" : std::strerror(errno)) + ")");
    return false;
  }
  const auto grandeDemais = [&] {
    trace.Note("Arquivo de origem maior que o máximo de " + std::to_string(tamanhoMaximo) +
               " bytes = " + origem + (ondeLimite.empty() ? "" : " " + ondeLimite));
    return false;
  };
  if (static_cast<std::uint64_t>(info.st_size) > tamanhoMaximo) return grandeDemais();
  Temporario temporario{destino + ".parcial"};
  ::unlink(temporario.caminho.c_str());  // a leftover of an interrupted copy, never followed
  UniqueFd alvo(::open(temporario.caminho.c_str(),
                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!alvo) Falha("open", temporario.caminho);
  if (!CopiaConteudo(fonte.get(), alvo.get(), origem, tamanhoMaximo)) return grandeDemais();
  if (::fsync(alvo.get()) != 0) Falha("fsync", temporario.caminho);
  if (::rename(temporario.caminho.c_str(), destino.c_str()) != 0) Falha("rename", destino);
  temporario.mantido = true;
  return true;
}

}  // namespace velkor
