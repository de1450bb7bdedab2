#pragma once
// A picture as the suite stores the DANFE logo: an uncompressed 24-bit BMP; and small valid
// pictures of the formats a logo may not have.

#include <string>

namespace velkor::testing {

// A BMP of that size: a blue field with a red diagonal band.
std::string BmpDeTeste(int largura, int altura);

// One-pixel pictures, each valid in its format: GIF89a, Photoshop (PSD, RGB, raw) and
// Radiance HDR.
std::string GifDeTeste();
std::string PsdDeTeste();
std::string HdrDeTeste();

// A picture of `formato` ("png" or "jpeg") made by pdftoppm from a one-page PDF of that
// size in points (one pixel a point), in `pasta`.
std::string ImagemDoPdftoppm(const std::string& pasta, const std::string& formato, int largura,
                             int altura);

}  // namespace velkor::testing
