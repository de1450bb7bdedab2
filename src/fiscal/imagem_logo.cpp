#include "fiscal/imagem_logo.h"

#include <stb/stb_image.h>

#include <memory>
#include <stdexcept>

#include "common/files.h"

namespace velkor {
namespace {

constexpr std::size_t kTamanhoMaximo = 8 * 1024 * 1024;
constexpr int kLadoMaximo = 4096;

std::runtime_error Ilegivel(const std::string& caminho, const std::string& motivo) {
  return std::runtime_error("Logotipo " + caminho + " ilegível: " + motivo);
}

}  // namespace

ImagemLogo LeImagemLogo(const std::string& caminho) {
  std::string bytes, recusa;
  if (!LeArquivoComum(caminho, kTamanhoMaximo, "8 MB", bytes, recusa))
    throw Ilegivel(caminho, recusa);
  const auto* dados = reinterpret_cast<const stbi_uc*>(bytes.data());
  const int tamanho = static_cast<int>(bytes.size());
  int largura = 0, altura = 0, canais = 0;
  if (!stbi_info_from_memory(dados, tamanho, &largura, &altura, &canais))
    throw Ilegivel(caminho, stbi_failure_reason());
  if (largura > kLadoMaximo || altura > kLadoMaximo)
    throw Ilegivel(caminho, "maior que 4096 pixels de lado");
  std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
      stbi_load_from_memory(dados, tamanho, &largura, &altura, &canais, 4), stbi_image_free);
  if (!pixels) throw Ilegivel(caminho, stbi_failure_reason());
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

}  // namespace velkor
