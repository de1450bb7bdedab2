// The issuer's logo as a database row gives it: any bytes decoded as the printouts decode
// them. A refusal raises std::runtime_error; nothing else may escape, and a picture taken
// has the pixels its size says.

#include <cstdlib>
#include <stdexcept>

#include "fiscal/impressao/imagem_logo.h"
#include "fuzz_support.h"

using namespace velkor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    const ImagemLogo imagem = DecodificaImagemLogo(fuzz::Texto(data, size));
    if (imagem.largura <= 0 || imagem.altura <= 0 || imagem.largura > 4096 ||
        imagem.altura > 4096 ||
        imagem.rgb.size() != static_cast<std::size_t>(imagem.largura) * imagem.altura * 3)
      std::abort();
  } catch (const std::runtime_error&) {
  }
  return 0;
}
