/*
 * Copies a file opened without following a link into destino through DurableFile, refusing
 * anything but a regular file. The size is checked twice, once from fstat before copying and once
 * by CopyFrom while copying, and both refusals write the same log line.
 */
#include "arquivo/copia_arquivo.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "common/durable_file.h"
#include "common/unique_fd.h"

namespace velkor {

bool CopiaArquivo(const std::string& origem, const std::string& destino, const Trace& trace,
                  std::uint64_t tamanhoMaximo, const std::string& ondeLimite) {
  // With O_NOFOLLOW, a link as the last part of the path makes open fail, and strerror gives the
  // reason.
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
  DurableFile alvo(destino);
  // Commit runs only after a complete copy within the limit.
  if (!alvo.CopyFrom(fonte.get(), origem, tamanhoMaximo)) return grandeDemais();
  alvo.Commit();
  return true;
}

}  // namespace velkor
