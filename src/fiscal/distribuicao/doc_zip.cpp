/*
 * Decodes a docZip's Base64 into gzip bytes and inflates them through one shared loop, whose sink
 * decides what happens to the output. AbreDocZip and DescompactaDocZip append the output to an XML
 * string. ConfereDocZip discards it and keeps only the byte count. Every path stops once the
 * inflated size passes maximo, so a crafted stream costs a bounded amount of work and memory.
 */
#include "fiscal/distribuicao/doc_zip.h"

#include <zlib.h>

#include <stdexcept>
#include <utility>

#include "common/base64.h"

namespace velkor {
namespace {

// A gzip stream inflated block by block, each handed to `recebe`, no further than `maximo`
// bytes; `produzidos` counts the bytes inflated.
template <typename Recebe>
bool Descompacta(std::string_view gzip, Recebe recebe, std::size_t& produzidos, std::string& erro,
                 std::size_t maximo) {
  produzidos = 0;
  z_stream fluxo{};
  // 16 + MAX_WBITS makes zlib accept only gzip framing, not raw deflate or zlib streams.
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
    const std::size_t bytes = sizeof bloco - fluxo.avail_out;
    produzidos += bytes;
    // Checked before the block reaches recebe, so no sink ever sees bytes past maximo; produzidos
    // still holds the count that went over.
    if (produzidos > maximo) {
      inflateEnd(&fluxo);
      erro = "documento maior que " + std::to_string(maximo) + " bytes ao descompactar";
      return false;
    }
    recebe(bloco, bytes);
    // Z_OK with no output and no input left means inflate can make no progress: the stream was cut
    // short.
    if (estado == Z_OK && bytes == 0 && fluxo.avail_in == 0) {
      estado = Z_BUF_ERROR;  // the stream ended before its end mark
      break;
    }
  }
  // Read before inflateEnd. The loop's own truncation case, or an error where zlib left no
  // message, falls back to "truncado".
  const std::string motivo = fluxo.msg ? fluxo.msg : "truncado";
  inflateEnd(&fluxo);
  if (estado == Z_STREAM_END) return true;
  erro = "conteúdo não é gzip válido (" + motivo + ")";
  return false;
}

bool DecodificaBase64(std::string_view base64, std::string& gzip, std::string& erro) {
  std::optional<std::string> bytes = TryBase64Decode(base64);
  if (!bytes) {
    erro = "conteúdo não é Base64";
    return false;
  }
  gzip = std::move(*bytes);
  return true;
}

}  // namespace

bool AbreDocZip(std::string_view base64, std::string& xml, std::string& erro, std::size_t maximo) {
  xml.clear();
  std::string gzip;
  // The gzip bytes are inflated only when the Base64 decoded.
  return DecodificaBase64(base64, gzip, erro) && DescompactaDocZip(gzip, xml, erro, maximo);
}

bool ConfereDocZip(std::string_view base64, std::string& gzip, std::size_t& descompactados,
                   std::string& erro, std::size_t maximo) {
  descompactados = 0;
  if (!DecodificaBase64(base64, gzip, erro)) return false;
  // The empty lambda throws the bytes away. Only descompactados survives, set through produzidos,
  // and it is set even when the result is false.
  return Descompacta(
      gzip, [](const char*, std::size_t) {}, descompactados, erro, maximo);
}

bool DescompactaDocZip(std::string_view gzip, std::string& xml, std::string& erro,
                       std::size_t maximo) {
  xml.clear();
  std::size_t produzidos = 0;
  const bool aberto = Descompacta(
      gzip, [&xml](const char* bytes, std::size_t n) { xml.append(bytes, n); }, produzidos, erro,
      maximo);
  // A failed inflate leaves no partial XML in the output.
  if (!aberto) xml.clear();
  return aberto;
}

}  // namespace velkor
