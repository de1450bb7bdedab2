/*
 * Opens, writes and describes libzip archives for ZipHandle owners, turning each libzip failure
 * into std::runtime_error with the caller's prefix and libzip's reason.
 */
#include "zip/handle.h"

#include <stdexcept>

namespace velkor {

ZipHandle AbreZip(const std::string& path, int flags, const std::string& falha) {
  int codigo = 0;
  ZipHandle zip(zip_open(path.c_str(), flags, &codigo));
  if (zip) return zip;
  // No archive exists to ask, so the reason is built from the error code that zip_open filled in.
  zip_error_t erro;
  zip_error_init_with_code(&erro, codigo);
  const std::string motivo = zip_error_strerror(&erro);
  zip_error_fini(&erro);
  throw std::runtime_error(falha + motivo);
}

void GravaZip(ZipHandle& zip, const std::string& falha) {
  if (zip_close(zip.get()) != 0) throw std::runtime_error(falha + ErroDoZip(zip.get()));
  // Released only after success; when zip_close fails the handle stays owned and is discarded.
  static_cast<void>(zip.release());  // zip_close freed it
}

std::string ErroDoZip(zip_t* zip) { return zip_strerror(zip); }

}  // namespace velkor
