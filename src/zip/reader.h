#pragma once
// Reading an archive: what its central directory declares of an entry, and an entry's data
// read through (libzip checks the CRC at the end, so damage is found). Failures throw
// std::runtime_error with the caller's text followed by libzip's reason.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "zip/handle.h"

namespace velkor {

// What the central directory declares of one entry.
struct EntradaDeclarada {
  std::string name;
  std::uint64_t size = 0, compressedSize = 0;
  bool deflated = false;
};

std::uint64_t NumeroDeEntradas(zip_t* zip);
// The entry of that name, found in any case.
std::optional<std::uint64_t> LocalizaEntrada(zip_t* zip, const std::string& name);
EntradaDeclarada DescreveEntrada(zip_t* zip, std::uint64_t index, const std::string& falha);
// Permission bits of an entry made on Unix (so executables stay executable), always
// readable and writable by its owner; `padrao` for any other.
mode_t ModoDaEntrada(zip_t* zip, std::uint64_t index, mode_t padrao);

// One entry open for reading, closed when it goes.
class LeituraDeEntrada {
 public:
  LeituraDeEntrada(zip_t* zip, std::uint64_t index, const std::string& falha);
  ~LeituraDeEntrada();
  LeituraDeEntrada(const LeituraDeEntrada&) = delete;
  LeituraDeEntrada& operator=(const LeituraDeEntrada&) = delete;

  // Reads the entry to its end, handing each block to `bloco` (which throws to stop it).
  // An entry with more data than `declarado` (what its central directory declares) fails
  // before the excess is handed on.
  void LeAteOFim(const std::function<void(std::string_view)>& bloco, const std::string& falha,
                 std::uint64_t declarado = UINT64_MAX);

 private:
  zip_file_t* entrada_;
};

}  // namespace velkor
