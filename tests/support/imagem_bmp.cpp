/*
 * Builds small test images as byte strings. The BMP is written field by field with a little-endian
 * helper, followed by padded bottom-up rows. The GIF, PSD and HDR images are fixed one-pixel
 * files. PNG and JPEG images are rendered by pdftoppm from a one-page PDF drawn with DocumentoPdf.
 */
#include "support/imagem_bmp.h"

#include <cstdint>
#include <stdexcept>

#include "fiscal/impressao/documento_pdf.h"
#include "support/temp_dir.h"

namespace velkor::testing {
namespace {

// Appends the low tamanho bytes of valor, least significant first: Poe(s, 54, 4) adds 0x36 0 0 0.
void Poe(std::string& bytes, std::uint32_t valor, int tamanho) {
  for (int i = 0; i < tamanho; ++i) bytes += static_cast<char>((valor >> (8 * i)) & 0xFF);
}

// Big-endian, as Photoshop writes.
void PoeBE(std::string& bytes, std::uint32_t valor, int tamanho) {
  for (int i = tamanho - 1; i >= 0; --i) bytes += static_cast<char>((valor >> (8 * i)) & 0xFF);
}

}  // namespace

std::string BmpDeTeste(int largura, int altura) {
  // Width 5 gives 15 bytes of pixels, rounded up to a 16-byte row.
  const int linha = (largura * 3 + 3) / 4 * 4;  // rows padded to 4 bytes
  const std::uint32_t pixels = static_cast<std::uint32_t>(linha * altura);
  std::string bmp = "BM";
  // The 14-byte file header and 40-byte info header make the 54 bytes before the pixels.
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
      // Pixels where |x − y| is below a sixth of the width form the band: with width 12 that is |x
      // − y| < 2.
      const bool faixa = x - y < largura / 6 && y - x < largura / 6;
      row += faixa ? std::string("\x00\x00\xff", 3) : std::string("\xc0\x40\x10", 3);  // B, G, R
    }
    // Zero bytes fill the row out to the padded length.
    row.resize(static_cast<std::size_t>(linha), '\0');
    bmp += row;
  }
  return bmp;
}

// The length is given explicitly because the bytes contain NULs, where construction from a plain C
// string would stop.
std::string GifDeTeste() {
  return std::string(
      "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00"  // screen, 2 colours
      "\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00"                    // image descriptor
      "\x02\x02\x44\x01\x00\x3b",                                   // LZW data, trailer
      35);
}

std::string PsdDeTeste() {
  std::string psd = "8BPS";
  PoeBE(psd, 1, 2);  // version
  psd += std::string(6, '\0');
  PoeBE(psd, 3, 2);  // channels
  PoeBE(psd, 1, 4);  // height
  PoeBE(psd, 1, 4);  // width
  PoeBE(psd, 8, 2);  // bits per channel
  PoeBE(psd, 3, 2);  // RGB
  PoeBE(psd, 0, 4);  // colour mode data
  PoeBE(psd, 0, 4);  // image resources
  PoeBE(psd, 0, 4);  // layers and masks
  PoeBE(psd, 0, 2);  // raw image data
  return psd + "\xff\x00\x00";
}

std::string HdrDeTeste() {
  return "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 1\n\x80\x40\x20\x81";
}

std::string ImagemDoPdftoppm(const std::string& pasta, const std::string& formato, int largura,
                             int altura) {
  const std::string pdf = pasta + "/imagem.pdf", saida = pasta + "/imagem";
  {
    // Scoped so the document is destroyed before pdftoppm reads the file.
    DocumentoPdf documento;
    documento.NovaPagina(static_cast<float>(largura), static_cast<float>(altura));
    documento.Caixa(1, 1, static_cast<float>(largura) - 2, static_cast<float>(altura) - 2);
    documento.Salva(pdf);
  }
  // At -r 72 one pixel covers one point; -singlefile writes saida plus the format's extension with
  // no page number, the name read below.
  if (RunShell("pdftoppm -r 72 -singlefile -" + formato + " '" + pdf + "' '" + saida + "'") != 0)
    throw std::runtime_error("pdftoppm falhou");
  // Any format other than png is read back as .jpg.
  return ReadFileBytes(saida + (formato == "png" ? ".png" : ".jpg"));
}

}  // namespace velkor::testing
