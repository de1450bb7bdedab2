#include "zip/repack.h"

#include <stdexcept>
#include <string_view>

#include "common/durable_file.h"
#include "zip/handle.h"
#include "zip/reader.h"
#include "zip/writer.h"

namespace velkor {
namespace {

// Reads the entry through once: libzip checks its CRC at the end, so a damaged archive is
// refused instead of being used.
void VerificaEntrada(zip_t* zip, std::uint64_t indice, const std::string& arquivo) {
  LeituraDeEntrada(zip, indice, "Arquivo ZIP " + arquivo + ": ")
      .LeAteOFim([](std::string_view) {}, "Arquivo ZIP " + arquivo + " danificado: ");
}

// The entry alone in a new archive on the open file fd; an entry stored without
// compression is deflated now.
void CopiaEntrada(zip_t* origem, std::uint64_t indice, const std::string& nome, bool deflada,
                  int fd, const std::string& novo) {
  ZipHandle destino = NovoZipNoArquivo(fd, "Reempacotamento: ");
  zip_source_t* fonte = zip_source_zip(destino.get(), origem, indice, 0, 0, -1);
  if (!fonte) throw std::runtime_error("Reempacotamento: " + ErroDoZip(destino.get()));
  const zip_int64_t novoIndice = zip_file_add(destino.get(), nome.c_str(), fonte, ZIP_FL_ENC_UTF_8);
  if (novoIndice < 0) {
    zip_source_free(fonte);
    throw std::runtime_error("Reempacotamento: " + ErroDoZip(destino.get()));
  }
  if (!deflada)
    zip_set_file_compression(destino.get(), static_cast<zip_uint64_t>(novoIndice), ZIP_CM_DEFLATE,
                             kNivelDeflate);
  GravaZip(destino, "Reempacotamento em " + novo + ": ");
}

}  // namespace

Reempacotamento ReempacotaEntrada(const std::string& arquivo, const std::string& nome,
                                  const std::string& novo) {
  ZipHandle origem = AbreZip(arquivo, ZIP_RDONLY | ZIP_CHECKCONS,
                             "Arquivo ZIP " + arquivo + " não pôde ser aberto: ");
  const std::optional<std::uint64_t> indice = LocalizaEntrada(origem.get(), nome);
  if (!indice) return Reempacotamento::Ausente;
  VerificaEntrada(origem.get(), *indice, arquivo);
  const EntradaDeclarada entrada =
      DescreveEntrada(origem.get(), *indice, "Arquivo ZIP " + arquivo + ": ");
  if (entrada.deflated && NumeroDeEntradas(origem.get()) == 1 && entrada.name == nome)
    return Reempacotamento::JaSozinha;
  DurableFile destino(novo, {.mode = kModoDeNovoZip});
  CopiaEntrada(origem.get(), *indice, nome, entrada.deflated, destino.fd(), novo);
  destino.Commit();
  return Reempacotamento::Feito;
}

}  // namespace velkor
