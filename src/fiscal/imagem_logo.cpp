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
