// The issuer's logo decoded from the bytes a database row gives: BMP, PNG and JPEG made by
// tools nobody here wrote are taken; other formats, however valid, sizes beyond 4096 pixels
// a side, and garbage behind a known signature are refused with their reason.

#include "fiscal/impressao/imagem_logo.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <string>

#include "support/imagem_bmp.h"
#include "support/temp_dir.h"

namespace velkor {
namespace {

// The BMP with another size in its header, its pixels as they were.
std::string BmpQueDeclara(int largura, int altura) {
  std::string bmp = testing::BmpDeTeste(4, 4);
  for (int i = 0; i < 4; ++i) {
    bmp[18 + i] = static_cast<char>((static_cast<unsigned>(largura) >> (8 * i)) & 0xFF);
    bmp[22 + i] = static_cast<char>((static_cast<unsigned>(altura) >> (8 * i)) & 0xFF);
  }
  return bmp;
}

// A PNG of 8-bit grey, its IDAT the zlib stream of `linhas` (each a filter byte and a row).
std::string PngCinza(int largura, int altura, const std::string& linhas) {
  const auto bloco = [](const std::string& tipo, const std::string& dados) {
    std::string b;
    for (int i = 3; i >= 0; --i) b += static_cast<char>((dados.size() >> (8 * i)) & 0xFF);
    const std::string corpo = tipo + dados;
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(corpo.data()), corpo.size());
    b += corpo;
    for (int i = 3; i >= 0; --i) b += static_cast<char>((crc >> (8 * i)) & 0xFF);
    return b;
  };
  std::string ihdr;
  for (int valor : {largura, altura})
    for (int i = 3; i >= 0; --i) ihdr += static_cast<char>((valor >> (8 * i)) & 0xFF);
  ihdr += std::string("\x08\x00\x00\x00\x00", 5);  // 8 bits, grey, deflate, no filter, no interlace
  uLongf tamanho = compressBound(linhas.size());
  std::string idat(tamanho, '\0');
  compress2(reinterpret_cast<Bytef*>(idat.data()), &tamanho,
            reinterpret_cast<const Bytef*>(linhas.data()), linhas.size(), 9);
  idat.resize(tamanho);
  return std::string("\x89PNG\r\n\x1a\n", 8) + bloco("IHDR", ihdr) + bloco("IDAT", idat) +
         bloco("IEND", "");
}

TEST(ImagemLogo, BmpPngAndJpegAreTaken) {
  testing::TempDir dir;
  struct Case {
    const char* nome;
    std::string bytes;
    int largura, altura;
  } cases[] = {
      {"BMP", testing::BmpDeTeste(90, 45), 90, 45},
      {"PNG", testing::ImagemDoPdftoppm(dir.Path(), "png", 60, 30), 60, 30},
      {"JPEG", testing::ImagemDoPdftoppm(dir.Path(), "jpeg", 40, 20), 40, 20},
      {"PNG of 4096 x 4096 pixels", PngCinza(4096, 4096, std::string(4096 * 4097, '\0')), 4096,
       4096},
      {"BMP at the size limit", BmpQueDeclara(4096, 1).substr(0, 54) + std::string(4096 * 3, 'x'),
       4096, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nome);
    const ImagemLogo imagem = DecodificaImagemLogo(c.bytes);
    EXPECT_EQ(imagem.largura, c.largura);
    EXPECT_EQ(imagem.altura, c.altura);
    EXPECT_EQ(imagem.rgb.size(), static_cast<std::size_t>(c.largura) * c.altura * 3);
  }
  // The BMP's band: red on the diagonal, blue elsewhere (rows from the top).
  const ImagemLogo bmp = DecodificaImagemLogo(testing::BmpDeTeste(90, 45));
  EXPECT_EQ(bmp.rgb[0], 0x10);
  EXPECT_EQ(bmp.rgb[2], 0xc0);
}

TEST(ImagemLogo, OtherFormatsHugeSizesAndGarbageAreRefused) {
  testing::TempDir dir;
  // pdftoppm's JPEG (baseline: its frame header is FF C0) with another size in that header.
  const auto JpegQueDeclara = [&dir](int largura, int altura) {
    std::string jpeg = testing::ImagemDoPdftoppm(dir.Path(), "jpeg", 40, 20);
    const std::size_t sof = jpeg.find("\xFF\xC0");
    jpeg[sof + 5] = static_cast<char>(altura >> 8);
    jpeg[sof + 6] = static_cast<char>(altura & 0xFF);
    jpeg[sof + 7] = static_cast<char>(largura >> 8);
    jpeg[sof + 8] = static_cast<char>(largura & 0xFF);
    return jpeg;
  };
  const std::string png = "\x89PNG\r\n\x1a\n";
  struct Case {
    const char* nome;
    std::string bytes, motivo;
  } cases[] = {
      {"GIF", testing::GifDeTeste(), "não é BMP, PNG nem JPEG"},
      {"PSD", testing::PsdDeTeste(), "não é BMP, PNG nem JPEG"},
      {"HDR", testing::HdrDeTeste(), "não é BMP, PNG nem JPEG"},
      {"empty", "", "não é BMP, PNG nem JPEG"},
      {"a BMP declaring 100000 x 100000 pixels", BmpQueDeclara(100000, 100000), "4096"},
      {"a BMP declaring 4097 x 1 pixels", BmpQueDeclara(4097, 1), "4096"},
      {"a BMP declaring a negative width", BmpQueDeclara(-5, 4), "Logotipo ilegível"},
      {"garbage behind PNG's signature", png + std::string(200, '\x7f'), "Logotipo ilegível"},
      {"a PNG signature alone", png, "Logotipo ilegível"},
      {"a BMP cut in its header", testing::BmpDeTeste(90, 45).substr(0, 30), "Logotipo ilegível"},
      {"JPEG's first bytes and nothing else", "\xFF\xD8\xFF\xE0", "Logotipo ilegível"},
      // 16 code lengths of 32 codes each: 512 codes where a table holds 256.
      {"a JPEG Huffman table of more than 256 codes",
       std::string("\xFF\xD8\xFF\xC4\x00\x13\x00", 7) + std::string(16, '\x20'),
       "Logotipo ilegível"},
      {"a JPEG declaring 5000 x 5000 pixels", JpegQueDeclara(5000, 5000), "4096"},
      // 300 MB of rows where 16 MB are due: the decoder gets no more than 128 MiB to hold them.
      {"a PNG whose data inflate far beyond its size",
       PngCinza(4096, 4096, std::string(300u << 20, '\0')), "outofmem"},
      {"over 8 MB", "BM" + std::string(8 * 1024 * 1024, '\0'), "8 MB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nome);
    try {
      static_cast<void>(DecodificaImagemLogo(c.bytes));
      ADD_FAILURE() << "taken";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.motivo), std::string::npos) << e.what();
    }
  }
}

// The fuzzer's seeds, among them the inputs that found faults in stb_image's decoders (a
// JPEG table written past its end, a symbol read outside its table, an assertion of its
// own, a shift beyond its bit buffer, an empty PNG chunk): each is a picture or a refusal,
// and the process goes on.
TEST(ImagemLogo, TheFuzzersSeedsAreTakenOrRefusedCleanly) {
  int sementes = 0, recusadas = 0;
  for (const auto& e :
       std::filesystem::directory_iterator(VELKOR_SOURCE_DIR "/fuzz/corpus/imagem_logo")) {
    SCOPED_TRACE(e.path().filename().string());
    ++sementes;
    try {
      const ImagemLogo imagem = DecodificaImagemLogo(testing::ReadFileBytes(e.path()));
      EXPECT_EQ(imagem.rgb.size(), static_cast<std::size_t>(imagem.largura) * imagem.altura * 3);
    } catch (const std::runtime_error& erro) {
      ++recusadas;
      EXPECT_NE(std::string(erro.what()).find("Logotipo ilegível"), std::string::npos);
    }
  }
  EXPECT_GE(sementes, 7);
  EXPECT_GE(recusadas, 1);
}

TEST(ImagemLogo, AFileNamesItselfInTheRefusalAndALinkIsNotFollowed) {
  testing::TempDir dir;
  testing::WriteFileBytes(dir / "logo.gif", testing::GifDeTeste());
  testing::WriteFileBytes(dir / "bom.bmp", testing::BmpDeTeste(8, 8));
  ASSERT_EQ(::symlink((dir / "bom.bmp").c_str(), (dir / "link.bmp").c_str()), 0);
  EXPECT_EQ(LeImagemLogo(dir / "bom.bmp").largura, 8);
  for (const char* nome : {"logo.gif", "link.bmp"}) {
    SCOPED_TRACE(nome);
    try {
      static_cast<void>(LeImagemLogo(dir / nome));
      ADD_FAILURE() << "taken";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("Logotipo " + (dir / nome)), std::string::npos)
          << e.what();
    }
  }
}

}  // namespace
}  // namespace velkor
