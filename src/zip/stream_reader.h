#pragma once
// An archive's entries read as streams, for a consumer that takes the data as it comes
// (gbak restoring a backup from its input): no file is extracted. What the central
// directory declares is judged by the limits of zip/limits.h before anything is read, and an
// entry that holds more than it declares, or whose CRC does not match, fails.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "zip/handle.h"
#include "zip/reader.h"

namespace velkor {

class ArquivoEmFluxo {
 public:
  // Opens the archive (its headers checked for consistency); a failure throws
  // std::runtime_error naming the archive and libzip's reason.
  explicit ArquivoEmFluxo(const std::string& archive);

  const std::vector<EntradaDeclarada>& Entradas() const { return entradas_; }
  // The entry of that name in any case, -1 when there is none.
  std::int64_t Indice(const std::string& nome) const;
  // Why the entries may not be written into the folder `destino` (the limits' line); empty
  // when they may.
  std::string Recusa(const std::string& destino) const;
  // Hands the entry's data, in order, to `bloco` (which throws to stop it). Damage throws
  // std::runtime_error.
  void Le(std::uint64_t indice, const std::function<void(std::string_view)>& bloco) const;

 private:
  std::string path_;
  ZipHandle zip_;
  std::vector<EntradaDeclarada> entradas_;
};

}  // namespace velkor
