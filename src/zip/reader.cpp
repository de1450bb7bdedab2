/*
 * Wraps libzip's reading calls: counting and finding entries, reading what the central directory
 * declares of one, deriving Unix permissions, and streaming an entry's data in 256 KiB reads. Each
 * failure throws std::runtime_error, with the caller's `falha` text in front of libzip's reason.
 * LeituraDeEntrada owns the zip_file_t it opens and closes it when it is destroyed.
 */
#include "zip/reader.h"

#include <sys/stat.h>

#include <stdexcept>
#include <vector>

namespace velkor {

std::uint64_t NumeroDeEntradas(zip_t* zip) {
  const zip_int64_t total = zip_get_num_entries(zip, 0);
  // A negative count, libzip's error return, is reported as no entries.
  return total < 0 ? 0 : static_cast<std::uint64_t>(total);
}

std::optional<std::uint64_t> LocalizaEntrada(zip_t* zip, const std::string& name) {
  // ZIP_FL_NOCASE makes the lookup ignore case.
  const zip_int64_t index = zip_name_locate(zip, name.c_str(), ZIP_FL_NOCASE);
  if (index < 0) return std::nullopt;
  return static_cast<std::uint64_t>(index);
}

EntradaDeclarada DescreveEntrada(zip_t* zip, std::uint64_t index, const std::string& falha) {
  zip_stat_t stat;
  zip_stat_init(&stat);
  // An entry whose name libzip does not report counts as a failure, since the description is built
  // on its name.
  if (zip_stat_index(zip, index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME))
    throw std::runtime_error(falha + ErroDoZip(zip));
  EntradaDeclarada entrada{stat.name};
  // Sizes that libzip does not mark valid stay 0. `deflated` is true only when the method is known
  // and is deflate.
  if (stat.valid & ZIP_STAT_SIZE) entrada.size = stat.size;
  if (stat.valid & ZIP_STAT_COMP_SIZE) entrada.compressedSize = stat.comp_size;
  entrada.deflated = (stat.valid & ZIP_STAT_COMP_METHOD) && stat.comp_method == ZIP_CM_DEFLATE;
  return entrada;
}

mode_t ModoDaEntrada(zip_t* zip, std::uint64_t index, mode_t padrao) {
  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(zip, index, 0, &opsys, &attributes) != 0 ||
      opsys != ZIP_OPSYS_UNIX)
    return padrao;
  // On Unix the upper 16 bits of the external attributes hold st_mode.
  const auto mode = static_cast<mode_t>(attributes >> 16);
  // Directories, links and other non-regular types take the default.
  if (!S_ISREG(mode)) return padrao;
  // Only the permission bits are kept, with owner read and write added: 0100444 gives 0644.
  return (mode & 0777) | S_IRUSR | S_IWUSR;
}

LeituraDeEntrada::LeituraDeEntrada(zip_t* zip, std::uint64_t index, const std::string& falha)
    : entrada_(zip_fopen_index(zip, index, 0)) {
  if (!entrada_) throw std::runtime_error(falha + ErroDoZip(zip));
}

LeituraDeEntrada::~LeituraDeEntrada() { zip_fclose(entrada_); }

void LeituraDeEntrada::LeAteOFim(const std::function<void(std::string_view)>& bloco,
                                 const std::string& falha, std::uint64_t declarado) {
  std::vector<char> dados(256 * 1024);
  zip_int64_t lidos = 0;
  std::uint64_t total = 0;
  while ((lidos = zip_fread(entrada_, dados.data(), dados.size())) > 0) {
    total += static_cast<std::uint64_t>(lidos);
    // The total is checked before the block is handed on, so no byte past the declared size
    // reaches `bloco`.
    if (total > declarado)
      throw std::runtime_error(falha + "a entrada tem mais dados que os " +
                               std::to_string(declarado) + " bytes declarados");
    bloco({dados.data(), static_cast<std::size_t>(lidos)});
  }
  // A negative return from the last read is an error, reported with the open file's own error
  // text.
  if (lidos < 0) throw std::runtime_error(falha + zip_file_strerror(entrada_));
}

}  // namespace velkor
