#pragma once
// The issuer's logo read from its file: the suite stores it as BMP, which libharu cannot
// read, so it is decoded here (stb_image: BMP, PNG, JPEG, GIF) into RGB pixels, a
// transparent background turned white.

#include <string>
#include <vector>

namespace velkor {

struct ImagemLogo {
  int largura = 0, altura = 0;
  std::vector<unsigned char> rgb;  // 3 bytes a pixel, rows from the top
};

// Raises std::runtime_error, naming the file, when it is missing, larger than a logo can
// sensibly be (8 MB, 4096 pixels a side), or not a picture stb_image reads.
ImagemLogo LeImagemLogo(const std::string& caminho);

}  // namespace velkor
