#include "zip/writer.h"

#include <unistd.h>

#include <cerrno>
#include <memory>
#include <stdexcept>

namespace velkor {
namespace {

// What libzip's source callbacks work on: the descriptor and the last error.
struct Destino {
  int fd;
  zip_error_t erro;
};

// -1 with the system's error kept for ZIP_SOURCE_ERROR.
zip_int64_t Falhou(Destino& destino, int codigo) {
  zip_error_set(&destino.erro, codigo, errno);
  return -1;
}

// A new archive's file is said not to exist yet, so libzip starts an empty archive.
zip_int64_t AindaNaoExiste(Destino& destino) {
  errno = ENOENT;
  return Falhou(destino, ZIP_ER_READ);
}

zip_int64_t Grava(Destino& destino, const void* dados, zip_uint64_t tamanho) {
  const char* bytes = static_cast<const char*>(dados);
  for (zip_uint64_t feito = 0; feito < tamanho;) {
    const ssize_t n = ::write(destino.fd, bytes + feito, tamanho - feito);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Falhou(destino, ZIP_ER_WRITE);
    feito += static_cast<zip_uint64_t>(n);
  }
  return static_cast<zip_int64_t>(tamanho);
}

zip_int64_t Posiciona(Destino& destino, void* dados, zip_uint64_t tamanho) {
  auto* args = ZIP_SOURCE_GET_ARGS(zip_source_args_seek_t, dados, tamanho, &destino.erro);
  if (!args) return -1;
  if (::lseek(destino.fd, args->offset, args->whence) < 0) return Falhou(destino, ZIP_ER_SEEK);
  return 0;
}

// The archive's source: writing only (a new archive reads nothing back); commit and
// rollback leave the file to its owner, who names it or lets it go.
zip_int64_t Fonte(void* usuario, void* dados, zip_uint64_t tamanho, zip_source_cmd_t comando) {
  Destino& destino = *static_cast<Destino*>(usuario);
  switch (comando) {
    case ZIP_SOURCE_STAT: return AindaNaoExiste(destino);
    case ZIP_SOURCE_BEGIN_WRITE:
      if (::ftruncate(destino.fd, 0) != 0 || ::lseek(destino.fd, 0, SEEK_SET) != 0)
        return Falhou(destino, ZIP_ER_WRITE);
      return 0;
    case ZIP_SOURCE_WRITE: return Grava(destino, dados, tamanho);
    case ZIP_SOURCE_SEEK_WRITE: return Posiciona(destino, dados, tamanho);
    case ZIP_SOURCE_TELL_WRITE: {
      const off_t onde = ::lseek(destino.fd, 0, SEEK_CUR);
      return onde < 0 ? Falhou(destino, ZIP_ER_TELL) : onde;
    }
    case ZIP_SOURCE_OPEN:
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_COMMIT_WRITE:
    case ZIP_SOURCE_ROLLBACK_WRITE:
    case ZIP_SOURCE_REMOVE: return 0;
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&destino.erro, dados, tamanho);
    case ZIP_SOURCE_FREE:
      zip_error_fini(&destino.erro);
      delete &destino;
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(
          ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR,
          ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_SUPPORTS,
          ZIP_SOURCE_BEGIN_WRITE, ZIP_SOURCE_COMMIT_WRITE, ZIP_SOURCE_ROLLBACK_WRITE,
          ZIP_SOURCE_WRITE, ZIP_SOURCE_SEEK_WRITE, ZIP_SOURCE_TELL_WRITE, ZIP_SOURCE_REMOVE, -1);
    default:  // reading: never asked of a new archive
      zip_error_set(&destino.erro, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

std::string Motivo(zip_error_t& erro) {
  const std::string texto = zip_error_strerror(&erro);
  zip_error_fini(&erro);
  return texto;
}

}  // namespace

ZipHandle NovoZipNoArquivo(int fd, const std::string& falha) {
  auto destino = std::make_unique<Destino>(Destino{fd, {}});
  zip_error_init(&destino->erro);
  zip_error_t erro;
  zip_error_init(&erro);
  zip_source_t* fonte = zip_source_function_create(Fonte, destino.get(), &erro);
  if (!fonte) {
    zip_error_fini(&destino->erro);
    throw std::runtime_error(falha + Motivo(erro));
  }
  static_cast<void>(destino.release());  // the source's now: freed by ZIP_SOURCE_FREE
  ZipHandle zip(zip_open_from_source(fonte, ZIP_CREATE, &erro));
  if (!zip) {
    zip_source_free(fonte);  // frees the destination too
    throw std::runtime_error(falha + Motivo(erro));
  }
  zip_error_fini(&erro);
  return zip;
}

}  // namespace velkor
