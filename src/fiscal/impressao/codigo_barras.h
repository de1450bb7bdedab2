#pragma once
// Barcodes drawn into PDF pages as vector rectangles: the Code 128 of an access key (zint
// takes set C for pairs of digits and set B where a key holds letters) and the QR code of
// an NFC-e, drawn from its text exactly as given.

#include <hpdf.h>

#include <string>

namespace velkor {

// The box a barcode fills, in PDF points from the page's lower left corner.
struct CaixaPdf {
  float x = 0, y = 0, largura = 0, altura = 0;
};

// Draws the Code 128 of `texto` stretched across the box (bars only, no text). Throws
// std::runtime_error with zint's message when the text cannot be encoded.
void DesenhaCode128(HPDF_Page pagina, const std::string& texto, const CaixaPdf& caixa);

// Draws the QR code of `texto` (error correction M) as a square of `lado` points with its
// lower left corner at (x, y). Throws std::runtime_error when the text cannot be encoded.
void DesenhaQrCode(HPDF_Page pagina, const std::string& texto, float x, float y, float lado);

}  // namespace velkor
