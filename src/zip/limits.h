#pragma once
// How much an archive may hold before it is extracted, judged by what its central directory
// declares, before the first byte is written: a small archive must not fill the disk that
// holds the databases. Config.ini, section INSTALACAO: ZipEntradasMaximo entries (10000),
// ZipTamanhoMaximo bytes declared in all (256 GiB), ZipRazaoMaxima for an entry's declared
// over compressed size (200, entries over 1 MiB); and the declared total with 64 MiB to spare
// must fit the destination's free space.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "zip/reader.h"

namespace velkor {

struct LimitesZip {
  std::uint64_t tamanho, entradas, razao;
};

// The limits as Config.ini sets them, else their defaults.
LimitesZip LimitesConfigurados();

// Why the archive may not be extracted into root as declared ("ExtraiZip: arquivo recusado,
// ..." naming the limit and its setting); empty when it may. The free space that cannot be
// read throws.
std::string LimiteExcedido(const std::vector<EntradaDeclarada>& entries,
                           const std::filesystem::path& root, const LimitesZip& limites);

}  // namespace velkor
