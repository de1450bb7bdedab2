#pragma once
// The issuer's logo read from its file: the suite stores it as BMP, which libharu cannot
// read, so it is decoded here (our own build of stb_image: BMP, PNG; libjpeg-turbo: JPEG)
// into RGB pixels, a transparent background turned white.

#include <string>
#include <string_view>
#include <vector>

namespace velkor {

struct ImagemLogo {
  int largura = 0, altura = 0;
  std::vector<unsigned char> rgb;  // 3 bytes a pixel, rows from the top
};

// The picture in the bytes. The format is known by its first bytes (BMP "BM", PNG's
// signature, JPEG's FF D8 FF) and only its decoder is called; the size its header declares
// is checked before any pixel is decoded. Raises std::runtime_error with the reason when
// the bytes are over 8 MB, another format (GIF, PSD, HDR...), wider or taller than 4096
// pixels, or not a readable picture.
ImagemLogo DecodificaImagemLogo(std::string_view bytes);

// The same from a file, which must be a regular file (a link is not followed); the error
// names the file.
ImagemLogo LeImagemLogo(const std::string& caminho);

}  // namespace velkor
