#pragma once
// A picture as the suite stores the DANFE logo: an uncompressed 24-bit BMP.

#include <string>

namespace velkor::testing {

// A BMP of that size: a blue field with a red diagonal band.
std::string BmpDeTeste(int largura, int altura);

}  // namespace velkor::testing
