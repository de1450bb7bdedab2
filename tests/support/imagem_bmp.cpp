#include "support/imagem_bmp.h"

#include <cstdint>

namespace velkor::testing {
namespace {

void Poe(std::string& bytes, std::uint32_t valor, int tamanho) {
  for (int i = 0; i < tamanho; ++i) bytes += static_cast<char>((valor >> (8 * i)) & 0xFF);
}

}  // namespace

std::string BmpDeTeste(int largura, int altura) {
  const int linha = (largura * 3 + 3) / 4 * 4;  // rows padded to 4 bytes
  const std::uint32_t pixels = static_cast<std::uint32_t>(linha * altura);
  std::string bmp = "BM";
  Poe(bmp, 54 + pixels, 4);
  Poe(bmp, 0, 4);
  Poe(bmp, 54, 4);
  Poe(bmp, 40, 4);  // BITMAPINFOHEADER
  Poe(bmp, static_cast<std::uint32_t>(largura), 4);
  Poe(bmp, static_cast<std::uint32_t>(altura), 4);  // positive: rows from the bottom
  Poe(bmp, 1, 2);
  Poe(bmp, 24, 2);
  Poe(bmp, 0, 4);
  Poe(bmp, pixels, 4);
  Poe(bmp, 2835, 4);
  Poe(bmp, 2835, 4);
  Poe(bmp, 0, 4);
  Poe(bmp, 0, 4);
  for (int y = 0; y < altura; ++y) {
    std::string row;
    for (int x = 0; x < largura; ++x) {
      const bool faixa = x - y < largura / 6 && y - x < largura / 6;
      row += faixa ? std::string("\x00\x00\xff", 3) : std::string("\xc0\x40\x10", 3);  // B, G, R
    }
    row.resize(static_cast<std::size_t>(linha), '\0');
    bmp += row;
  }
  return bmp;
}

}  // namespace velkor::testing
