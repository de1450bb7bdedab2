/*
 * Opens the archive once and keeps every entry's declared description in index order, so limits
 * can be judged and reads bounded without asking libzip again. Each Le call opens its own
 * LeituraDeEntrada.
 */
#include "zip/stream_reader.h"

#include <filesystem>

#include "zip/limits.h"

namespace velkor {

ArquivoEmFluxo::ArquivoEmFluxo(const std::string& archive)
    : path_(archive),
      zip_(AbreZip(archive, ZIP_RDONLY | ZIP_CHECKCONS,
                   "Não foi possível abrir o ZIP " + archive + ": ")) {
  // A position in entradas_ matches libzip's index, which Le relies on.
  for (std::uint64_t i = 0, total = NumeroDeEntradas(zip_.get()); i < total; ++i)
    entradas_.push_back(DescreveEntrada(
        zip_.get(), i, "Não foi possível ler a entrada " + std::to_string(i) + " de " + archive + ": "));
}

std::int64_t ArquivoEmFluxo::Indice(const std::string& nome) const {
  const auto indice = LocalizaEntrada(zip_.get(), nome);
  return indice ? static_cast<std::int64_t>(*indice) : -1;
}

std::string ArquivoEmFluxo::Recusa(const std::string& destino) const {
  return LimiteExcedido(entradas_, std::filesystem::path(destino), LimitesConfigurados());
}

void ArquivoEmFluxo::Le(std::uint64_t indice,
                        const std::function<void(std::string_view)>& bloco) const {
  // at() throws std::out_of_range for an index past the entries before anything is opened.
  const std::string falha =
      "Falha ao ler " + entradas_.at(indice).name + " de " + path_ + ": ";
  LeituraDeEntrada entrada(zip_.get(), indice, falha);
  entrada.LeAteOFim(bloco, falha, entradas_.at(indice).size);
}

}  // namespace velkor
