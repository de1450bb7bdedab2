/*
 * Encodes text with zint into a vector layout and fills its dark rectangles, scaled into a box, on
 * a libharu page. Codifica builds the symbol and keeps ownership in a unique_ptr whose deleter
 * calls ZBarcode_Delete. Preenche then maps zint's top-down coordinates into the page's bottom-up
 * ones. DesenhaCode128 and DesenhaQrCode each run these two steps in that order.
 */
#include "fiscal/impressao/codigo_barras.h"

#include <zint.h>

#include <memory>
#include <stdexcept>

namespace velkor {
namespace {

struct ApagaSimbolo {
  void operator()(zint_symbol* simbolo) const { ZBarcode_Delete(simbolo); }
};
using Simbolo = std::unique_ptr<zint_symbol, ApagaSimbolo>;

// The symbol encoded and laid out as vectors, without quiet zones or text.
Simbolo Codifica(int simbologia, const std::string& texto, int opcao) {
  Simbolo simbolo(ZBarcode_Create());
  if (!simbolo) throw std::runtime_error("zint: símbolo não criado");
  simbolo->symbology = simbologia;
  simbolo->show_hrt = 0;
  // option_1 is set only for a positive value, so 0 keeps zint's default; the QR code passes 2 as
  // its error correction level.
  if (opcao > 0) simbolo->option_1 = opcao;
  const int erro =
      ZBarcode_Encode(simbolo.get(), reinterpret_cast<const unsigned char*>(texto.data()),
                      static_cast<int>(texto.size()));
  // Either encoding or the vector layout can fail; results below ZINT_ERROR are warnings and pass,
  // and errtxt carries zint's message.
  if (erro >= ZINT_ERROR || ZBarcode_Buffer_Vector(simbolo.get(), 0) >= ZINT_ERROR)
    throw std::runtime_error("Código de barras não gerado: " + std::string(simbolo->errtxt));
  return simbolo;
}

// Fills the symbol's dark rectangles scaled into the box; zint's y grows downwards.
void Preenche(HPDF_Page pagina, const zint_symbol& simbolo, const CaixaPdf& caixa) {
  const zint_vector& vetor = *simbolo.vector;
  const float escalaX = caixa.largura / vetor.width, escalaY = caixa.altura / vetor.height;
  HPDF_Page_SetRGBFill(pagina, 0, 0, 0);
  for (const zint_vector_rect* r = vetor.rectangles; r; r = r->next) {
    if (r->colour == 8) continue;  // white
    // The y axis is flipped: a rectangle at r->y = 0 with height h, in a symbol H tall scaled to a
    // box A tall, starts at caixa.y + A - h*A/H, so its top touches the box's top.
    HPDF_Page_Rectangle(pagina, caixa.x + r->x * escalaX,
                        caixa.y + caixa.altura - (r->y + r->height) * escalaY, r->width * escalaX,
                        r->height * escalaY);
  }
  // All the rectangles added to the path are filled at once.
  HPDF_Page_Fill(pagina);
}

}  // namespace

void DesenhaCode128(HPDF_Page pagina, const std::string& texto, const CaixaPdf& caixa) {
  Simbolo simbolo = Codifica(BARCODE_CODE128, texto, 0);
  Preenche(pagina, *simbolo, caixa);
}

void DesenhaQrCode(HPDF_Page pagina, const std::string& texto, float x, float y, float lado) {
  constexpr int kCorrecaoM = 2;
  Simbolo simbolo = Codifica(BARCODE_QRCODE, texto, kCorrecaoM);
  Preenche(pagina, *simbolo, {x, y, lado, lado});
}

}  // namespace velkor
