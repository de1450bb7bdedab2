/*
 * Streams a file's Base64 text in blocks. Le hands out characters from texto_ and, once they run
 * out and fim_ is still false, calls Codifica to read the next block at offset lidos_ and encode
 * it. Every block but the last holds whole 3-byte groups, so padding can only appear at the very
 * end. A file that ended early or grew throws inside Codifica, before the last block's text is
 * ever handed out.
 */
#include "common/base64_de_arquivo.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "common/base64.h"
#include "common/files.h"

namespace velkor {
namespace {

// A block of whole 3-byte groups: the blocks' texts joined are the whole file's text.
constexpr std::size_t kBloco = 3 * 64 * 1024;

std::string MudouDeTamanho(const std::string& caminho, const std::string& como) {
  return "Arquivo " + caminho + " mudou de tamanho durante o envio: " + como;
}

}  // namespace

Base64DeArquivo::Base64DeArquivo(int fd, std::uint64_t tamanho, std::string caminho)
    : fd_(fd), tamanho_(tamanho), caminho_(std::move(caminho)) {}

void Base64DeArquivo::Codifica() {
  // tamanho_ - lidos_ is what is left of the file. For example, a 200000-byte file is read as
  // 196608 bytes and then 3392.
  const auto falta = static_cast<std::size_t>(std::min<std::uint64_t>(kBloco, tamanho_ - lidos_));
  bytes_.resize(falta);
  const std::size_t lidos = LeNaPosicao(fd_, caminho_, lidos_, bytes_.data(), falta);
  if (lidos < falta)
    throw std::runtime_error(MudouDeTamanho(
        caminho_, "terminou em " + std::to_string(lidos_ + lidos) + " de " +
                      std::to_string(tamanho_) + " bytes"));
  lidos_ += lidos;
  // The last block is given only once the file is known to end there.
  fim_ = lidos_ == tamanho_;
  char mais;
  // A one-byte read at offset tamanho_ that returns anything means the file has grown past the
  // size it was checked with.
  if (fim_ && LeNaPosicao(fd_, caminho_, tamanho_, &mais, 1) != 0)
    throw std::runtime_error(MudouDeTamanho(caminho_, "passou de " + std::to_string(tamanho_) +
                                                          " bytes"));
  texto_.clear();
  entregue_ = 0;
  AppendBase64(texto_, std::string_view(bytes_.data(), lidos));
}

std::size_t Base64DeArquivo::Le(char* destino, std::size_t espaco) {
  if (entregue_ == texto_.size()) {
    if (fim_) return 0;
    Codifica();
  }
  const std::size_t n = std::min(espaco, texto_.size() - entregue_);
  std::memcpy(destino, texto_.data() + entregue_, n);
  entregue_ += n;
  return n;
}

}  // namespace velkor
