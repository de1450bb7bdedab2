#include "fiscal/impressao/imagem_logo.h"

#include <jpeglib.h>

#include <csetjmp>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include "common/files.h"
#include "fiscal/impressao/imagem_stb.h"

namespace velkor {
namespace {

constexpr std::size_t kTamanhoMaximo = 8 * 1024 * 1024;
// A logo prints at most a few centimetres wide: 4096 pixels there are thousands of dots per
// inch, far beyond any printer, and decoding them takes at most 64 MB (4 bytes a pixel).
// A file of a few bytes may declare any size, so the header is read and checked first.
constexpr unsigned kLadoMaximo = STBI_MAX_DIMENSIONS;

// The formats the logo may have, by the bytes they start with.
bool FormatoAceito(std::string_view bytes) {
  constexpr std::string_view kAssinaturas[] = {"BM", std::string_view("\x89PNG\r\n\x1a\n", 8),
                                               "\xFF\xD8\xFF"};
  for (const std::string_view assinatura : kAssinaturas)
    if (bytes.substr(0, assinatura.size()) == assinatura) return true;
  return false;
}

// libjpeg reports an error by calling error_exit, which must not return: it jumps back to
// DecodificaJpeg with the message. Its warnings (data cut short, filled with grey) are not
// printed.
struct ErroJpeg {
  jpeg_error_mgr padrao;
  std::jmp_buf volta;
  char mensagem[JMSG_LENGTH_MAX];
};

[[noreturn]] void SaiComErro(j_common_ptr info) {
  auto* erro = reinterpret_cast<ErroJpeg*>(info->err);
  (*info->err->format_message)(info, erro->mensagem);
  std::longjmp(erro->volta, 1);
}

void SemAviso(j_common_ptr) {}

// A progressive JPEG is read scan by scan, each over the whole picture: a forged one of
// thousands of scans would take minutes. Real ones have about ten.
constexpr int kVarredurasMaximas = 100;

void LimitaVarreduras(j_common_ptr info) {
  const auto* descompressao = reinterpret_cast<j_decompress_ptr>(info);
  if (descompressao->input_scan_number <= kVarredurasMaximas) return;
  auto* erro = reinterpret_cast<ErroJpeg*>(info->err);
  std::snprintf(erro->mensagem, sizeof erro->mensagem, "JPEG com mais de %d varreduras",
                kVarredurasMaximas);
  std::longjmp(erro->volta, 1);
}

// The JPEG decoded by libjpeg-turbo into RGB. No object with a destructor lives in this
// frame between setjmp and the decoder's calls, so the jump back skips none.
bool DecodificaJpeg(std::string_view bytes, ImagemLogo& imagem, std::string& motivo) {
  jpeg_decompress_struct info{};
  ErroJpeg erro{};
  info.err = jpeg_std_error(&erro.padrao);
  erro.padrao.error_exit = SaiComErro;
  erro.padrao.output_message = SemAviso;
  if (setjmp(erro.volta)) {
    jpeg_destroy_decompress(&info);
    motivo = erro.mensagem;
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_progress_mgr progresso{};
  progresso.progress_monitor = LimitaVarreduras;
  info.progress = &progresso;
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()),
               static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&info, TRUE);
  if (info.image_width == 0 || info.image_height == 0 || info.image_width > kLadoMaximo ||
      info.image_height > kLadoMaximo) {
    jpeg_destroy_decompress(&info);
    motivo = "maior que 4096 pixels de lado";
    return false;
  }
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  imagem.largura = static_cast<int>(info.output_width);
  imagem.altura = static_cast<int>(info.output_height);
  imagem.rgb.resize(static_cast<std::size_t>(info.output_width) * info.output_height * 3);
  while (info.output_scanline < info.output_height) {
    JSAMPROW linha = imagem.rgb.data() + std::size_t{info.output_scanline} * info.output_width * 3;
    jpeg_read_scanlines(&info, &linha, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

// `origem` names the file, when there is one.
std::runtime_error Ilegivel(const std::string& origem, const std::string& motivo) {
  return std::runtime_error("Logotipo " + (origem.empty() ? "" : origem + " ") +
                            "ilegível: " + motivo);
}

// stb_image's reason for its last refusal on this thread.
std::string MotivoDoStb() {
  const char* motivo = stbi_failure_reason();
  return motivo ? motivo : "imagem inválida";
}

ImagemLogo Decodifica(std::string_view bytes, const std::string& origem) {
  if (bytes.size() > kTamanhoMaximo) throw Ilegivel(origem, "maior que 8 MB");
  if (!FormatoAceito(bytes)) throw Ilegivel(origem, "não é BMP, PNG nem JPEG");
  if (bytes.substr(0, 2) == "\xFF\xD8") {
    ImagemLogo imagem;
    std::string motivo;
    if (!DecodificaJpeg(bytes, imagem, motivo)) throw Ilegivel(origem, motivo);
    return imagem;
  }
  const auto* dados = reinterpret_cast<const stbi_uc*>(bytes.data());
  const int tamanho = static_cast<int>(bytes.size());
  int largura = 0, altura = 0, canais = 0;
  if (!stbi_info_from_memory(dados, tamanho, &largura, &altura, &canais))
    throw Ilegivel(origem, MotivoDoStb());
  if (largura <= 0 || altura <= 0 || static_cast<unsigned>(largura) > kLadoMaximo ||
      static_cast<unsigned>(altura) > kLadoMaximo)
    throw Ilegivel(origem, "maior que 4096 pixels de lado");
  std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
      stbi_load_from_memory(dados, tamanho, &largura, &altura, &canais, 4), stbi_image_free);
  if (!pixels) throw Ilegivel(origem, MotivoDoStb());
  ImagemLogo imagem{largura, altura, {}};
  imagem.rgb.reserve(static_cast<std::size_t>(largura) * altura * 3);
  const stbi_uc* p = pixels.get();
  for (std::size_t i = 0; i < static_cast<std::size_t>(largura) * altura; ++i, p += 4) {
    // Over white: a transparent pixel prints as paper.
    for (int c = 0; c < 3; ++c)
      imagem.rgb.push_back(static_cast<unsigned char>((p[c] * p[3] + 255 * (255 - p[3])) / 255));
  }
  return imagem;
}

}  // namespace

ImagemLogo DecodificaImagemLogo(std::string_view bytes) { return Decodifica(bytes, ""); }

ImagemLogo LeImagemLogo(const std::string& caminho) {
  std::string bytes, recusa;
  if (!LeArquivoComum(caminho, kTamanhoMaximo, "8 MB", bytes, recusa))
    throw Ilegivel(caminho, recusa);
  return Decodifica(bytes, caminho);
}

}  // namespace velkor
