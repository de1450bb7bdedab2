#pragma once
// Archives written as a stream onto an open file: an entry's data is deflated as it is read
// (zip/parallel_deflate.h) and its CRC and sizes follow it in a data descriptor, so an
// entry of unknown size, such as a program's output, needs no file of its own. Zip64
// records are written where a size or an offset passes 4 GiB (a local header always
// carries the Zip64 field, as Info-ZIP does for a stream). The result is an ordinary ZIP
// that unzip, 7-Zip and libzip read.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "zip/parallel_deflate.h"

namespace velkor {

class ZipEmFluxo {
 public:
  // Writes from the start of `fd` (the descriptor stays the caller's; a DurableFile's as a
  // rule, so the archive is named only once Concluido).
  explicit ZipEmFluxo(int fd);

  // Adds the entry `nome` (mode `modo`) holding everything read from `entrada` until its
  // end. A failure to read or write throws std::system_error (the errno of the file
  // system, ENOSPC for a full disk); the entry may then be dropped with DescartaUltima.
  DeflateResumo AdicionaFluxo(const std::string& nome, int entrada, mode_t modo = 0644);
  // Takes away the entry added last (or being added): the file is cut back to its start.
  void DescartaUltima();
  // The central directory and the end records; the archive is complete after it.
  void Conclui();

  std::uint64_t Tamanho() const { return posicao_; }

 private:
  struct Entrada {
    std::string nome;
    mode_t modo = 0644;
    std::uint16_t hora = 0, data = 0;
    std::uint64_t inicio = 0;
    DeflateResumo resumo;
  };
  void Grava(const std::string& bytes);

  int fd_;
  std::uint64_t posicao_ = 0;
  std::vector<Entrada> entradas_;
  bool aberta_ = false;  // the last entry is still being written
};

}  // namespace velkor
