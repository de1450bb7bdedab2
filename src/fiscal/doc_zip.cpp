/*
 * Turns a docZip's Base64 text into its XML in one step. Base64Decode comes first, then a
 * gzip-only inflate that appends 64 KiB blocks to the output and stops once the total would pass
 * maximo.
 */
#include "fiscal/doc_zip.h"

#include <zlib.h>

#include <stdexcept>

#include "common/base64.h"

namespace velkor {
namespace {

// A gzip stream inflated into `saida`, no further than `maximo` bytes.
bool Descompacta(const std::string& gzip, std::string& saida, std::string& erro,
                 std::size_t maximo) {
  z_stream fluxo{};
  // 16 + MAX_WBITS makes zlib accept only gzip framing.
  constexpr int kSomenteGzip = 16 + MAX_WBITS;
  if (inflateInit2(&fluxo, kSomenteGzip) != Z_OK) {
    erro = "descompressão não iniciada";
    return false;
  }
  fluxo.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gzip.data()));
  fluxo.avail_in = static_cast<uInt>(gzip.size());
  char bloco[64 * 1024];
  int estado = Z_OK;
  while (estado == Z_OK) {
    fluxo.next_out = reinterpret_cast<Bytef*>(bloco);
    fluxo.avail_out = sizeof bloco;
    estado = inflate(&fluxo, Z_NO_FLUSH);
    if (estado != Z_OK && estado != Z_STREAM_END) break;
    const std::size_t produzidos = sizeof bloco - fluxo.avail_out;
    // Checked before appending, so saida never grows past maximo.
    if (saida.size() + produzidos > maximo) {
      inflateEnd(&fluxo);
      erro = "documento maior que " + std::to_string(maximo) + " bytes ao descompactar";
      return false;
    }
    saida.append(bloco, produzidos);
    // Still Z_OK, but no output and no input left: the stream stopped before its end mark.
    if (estado == Z_OK && produzidos == 0 && fluxo.avail_in == 0) {
      estado = Z_BUF_ERROR;  // the stream ended before its end mark
      break;
    }
  }
  const std::string motivo = fluxo.msg ? fluxo.msg : "truncado";
  inflateEnd(&fluxo);
  if (estado == Z_STREAM_END) return true;
  erro = "conteúdo não é gzip válido (" + motivo + ")";
  return false;
}

}  // namespace

bool AbreDocZip(std::string_view base64, std::string& xml, std::string& erro, std::size_t maximo) {
  // Cleared first, so no earlier content is taken for this document's XML.
  xml.clear();
  std::string gzip;
  // A std::invalid_argument from Base64Decode becomes false with a reason; other exceptions pass
  // through.
  try {
    gzip = Base64Decode(base64);
  } catch (const std::invalid_argument&) {
    erro = "conteúdo não é Base64";
    return false;
  }
  return Descompacta(gzip, xml, erro, maximo);
}

}  // namespace velkor
