#include "fiscal/imagem_logo.h"

#include <memory>
#include <stdexcept>

#include "common/files.h"
#include "fiscal/imagem_stb.h"

namespace velkor {
namespace {

constexpr std::size_t kTamanhoMaximo = 8 * 1024 * 1024;
// A logo prints at most a few centimetres wide: 4096 pixels there are thousands of dots per
// inch, far beyond any printer, and decoding them takes at most 64 MB (4 bytes a pixel).
// A file of a few bytes may declare any size, so the header is read and checked first.
constexpr int kLadoMaximo = STBI_MAX_DIMENSIONS;

// The formats the logo may have, by the bytes they start with.
bool FormatoAceito(std::string_view bytes) {
  constexpr std::string_view kAssinaturas[] = {"BM", std::string_view("\x89PNG\r\n\x1a\n", 8),
                                               "\xFF\xD8\xFF"};
  for (const std::string_view assinatura : kAssinaturas)
    if (bytes.substr(0, assinatura.size()) == assinatura) return true;
  return false;
}

// stb_image 2.27 trusts the code counts of a JPEG's Huffman tables (DHT): more than 256 in
// one table make it write past the table's arrays (found by fuzz/imagem_logo). The segments
// are walked first as the decoder reads them (a DHT's tables one after the other, by their
// own counts; the other segments by their length; the scans' data up to the next marker),
// and a JPEG with such a table is refused before stb_image sees it.
bool TabelasHuffmanAceitas(std::string_view jpeg) {
  const auto byte = [&jpeg](std::size_t p) {
    return p < jpeg.size() ? static_cast<unsigned char>(jpeg[p]) : 0u;  // as stb: 0 past the end
  };
  std::size_t p = 2;  // after FF D8
  while (p + 1 < jpeg.size()) {
    const unsigned marcador = byte(p + 1);
    if (byte(p) != 0xFF || marcador == 0xFF) {  // scan data, fill bytes
      ++p;
      continue;
    }
    if (marcador == 0x00 || marcador == 0x01 || (marcador >= 0xD0 && marcador <= 0xD8)) {
      p += 2;  // a stuffed FF, TEM, a restart marker: no length
      continue;
    }
    if (marcador == 0xD9) return true;  // end of image
    const std::size_t tamanho = byte(p + 2) << 8 | byte(p + 3);
    if (marcador != 0xC4) {
      p += 2 + tamanho;
      continue;
    }
    std::size_t q = p + 4;
    for (long resta = static_cast<long>(tamanho) - 2; resta > 0;) {
      std::size_t codigos = 0;
      for (std::size_t i = 1; i <= 16; ++i) codigos += byte(q + i);
      if (codigos > 256) return false;
      q += 17 + codigos;
      resta -= static_cast<long>(17 + codigos);
      if (resta < 0) return true;  // stb_image refuses the segment itself
    }
    p = q;
  }
  return true;
}

// `origem` names the file, when there is one.
std::runtime_error Ilegivel(const std::string& origem, const std::string& motivo) {
  return std::runtime_error("Logotipo " + (origem.empty() ? "" : origem + " ") +
                            "ilegível: " + motivo);
}

// stb_image's reason for its last refusal on this thread.
std::string MotivoDoStb() {
  const char* motivo = stbi_failure_reason();
  return motivo ? motivo : "imagem inválida";
}

ImagemLogo Decodifica(std::string_view bytes, const std::string& origem) {
  if (bytes.size() > kTamanhoMaximo) throw Ilegivel(origem, "maior que 8 MB");
  if (!FormatoAceito(bytes)) throw Ilegivel(origem, "não é BMP, PNG nem JPEG");
  if (bytes.substr(0, 2) == "\xFF\xD8" && !TabelasHuffmanAceitas(bytes))
    throw Ilegivel(origem, "tabela de Huffman do JPEG com mais de 256 códigos");
  const auto* dados = reinterpret_cast<const stbi_uc*>(bytes.data());
  const int tamanho = static_cast<int>(bytes.size());
  int largura = 0, altura = 0, canais = 0;
  if (!stbi_info_from_memory(dados, tamanho, &largura, &altura, &canais))
    throw Ilegivel(origem, MotivoDoStb());
  if (largura <= 0 || altura <= 0 || largura > kLadoMaximo || altura > kLadoMaximo)
    throw Ilegivel(origem, "maior que 4096 pixels de lado");
  std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
      stbi_load_from_memory(dados, tamanho, &largura, &altura, &canais, 4), stbi_image_free);
  if (!pixels) throw Ilegivel(origem, MotivoDoStb());
  ImagemLogo imagem{largura, altura, {}};
  imagem.rgb.reserve(static_cast<std::size_t>(largura) * altura * 3);
  const stbi_uc* p = pixels.get();
  for (std::size_t i = 0; i < static_cast<std::size_t>(largura) * altura; ++i, p += 4) {
    // Over white: a transparent pixel prints as paper.
    for (int c = 0; c < 3; ++c)
      imagem.rgb.push_back(static_cast<unsigned char>((p[c] * p[3] + 255 * (255 - p[3])) / 255));
  }
  return imagem;
}

}  // namespace

ImagemLogo DecodificaImagemLogo(std::string_view bytes) { return Decodifica(bytes, ""); }

ImagemLogo LeImagemLogo(const std::string& caminho) {
  std::string bytes, recusa;
  if (!LeArquivoComum(caminho, kTamanhoMaximo, "8 MB", bytes, recusa))
    throw Ilegivel(caminho, recusa);
  return Decodifica(bytes, caminho);
}

}  // namespace velkor
