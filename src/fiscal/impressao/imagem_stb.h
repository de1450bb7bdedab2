#pragma once
// stb_image (Debian's header) as the issuer's logo needs it, compiled into the program by
// imagem_stb.cpp instead of taken from the system's libstb: the decoders of BMP (the
// suite's format) and PNG only, reading from memory only. The others (GIF, PSD, HDR, PIC,
// PNM, TGA) are not compiled at all, so their known faults cannot be reached by a logo that
// a database row supplies; nor is its JPEG decoder, whose faults in this version (a Huffman
// table written past its end, a symbol read outside its table, found by fuzz/imagem_logo)
// are fixed only in later ones: JPEG goes to libjpeg-turbo. A picture wider or taller than
// 4096 pixels is refused by every decoder before its pixels are allocated.

#define STBI_ONLY_BMP
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_MAX_DIMENSIONS 4096
// Its assertions check its own state, which a corrupt picture may upset: with assert() a
// database row could end the host. Every build does as the release build does and goes on,
// to a picture refused or of wrong pixels.
#define STBI_ASSERT(x) ((void)0)
// Every block it takes passes MemoriaStb, which refuses one over 128 MiB: a chunk length or
// a compressed stream (found by fuzz/imagem_logo: 80 bytes of PNG asked for 2 GiB) never
// gets more. The decoder then refuses the picture ("outofmem").
#define STBI_MALLOC(tamanho) ::velkor::MemoriaStb(nullptr, tamanho)
#define STBI_REALLOC(anterior, tamanho) ::velkor::MemoriaStb(anterior, tamanho)
#define STBI_FREE(anterior) std::free(anterior)

#include <cstddef>
#include <cstdlib>

namespace velkor {
// What a BMP or PNG of 4096 pixels a side needs at most (64 MiB of 8-bit RGBA, its zlib
// stream inflated as large) with room to spare.
inline constexpr std::size_t kMemoriaMaximaStb = 128 * 1024 * 1024;
void* MemoriaStb(void* anterior, std::size_t tamanho);
}  // namespace velkor

#include <stb/stb_image.h>
