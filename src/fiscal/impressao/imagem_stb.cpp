// The one home of stb_image's code in the program (see imagem_stb.h). Built without
// warnings: the code is the library's, not ours.

#define STB_IMAGE_IMPLEMENTATION
#include "fiscal/impressao/imagem_stb.h"

namespace velkor {

void* MemoriaStb(void* anterior, std::size_t tamanho) {
  return tamanho > kMemoriaMaximaStb ? nullptr : std::realloc(anterior, tamanho);
}

}  // namespace velkor
