/*
 * Reads and writes the five-line signature file, hashes bytes or a file descriptor with SHA-256
 * through OpenSSL's EVP calls, and checks Ed25519 signatures. LeAssinatura splits the text into
 * LF-ended lines, checks the header and each field with the validators below, and changes the
 * caller's struct only when every check passes. TextoAssinado rebuilds the first four lines from
 * the parsed fields; both TextoDaAssinatura and Confere use it, so the bytes checked are rebuilt,
 * not taken from the file. Confere can answer true only after DoPem has filled the key, which
 * copies of a ChavePublica share through a shared_ptr.
 */
#include "arquivo/assinatura.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

#include "common/base64.h"

namespace velkor {
namespace {

constexpr std::string_view kCabecalho = "velkor-assinatura 1";
// An Ed25519 signature is 64 bytes, and its padded Base64 is 88 characters (22 groups of 4), the
// length LeAssinatura demands.
constexpr std::size_t kTamanhoDaAssinatura = 64;
constexpr std::size_t kNomeMaximo = 255;

// "campo valor" of one line; false when the line is not that field with a value.
bool Campo(std::string_view linha, std::string_view nome, std::string& valor) {
  // At least one character must follow the space: for nome "versao", the line "versao " (7
  // characters) fails 7 <= 7, while "versao 2" passes.
  if (linha.size() <= nome.size() + 1 || linha.substr(0, nome.size()) != nome ||
      linha[nome.size()] != ' ')
    return false;
  valor.assign(linha.substr(nome.size() + 1));
  return true;
}

bool NomeValido(const std::string& nome) {
  // Only a bare name passes: separators, "." and "..", and control bytes are refused.
  if (nome.empty() || nome.size() > kNomeMaximo || nome == "." || nome == "..") return false;
  for (unsigned char c : nome)
    if (c < 0x20 || c == 0x7f || c == '/' || c == '\\') return false;
  return true;
}

bool VersaoValida(const std::string& versao) {
  int partes = 0;
  std::size_t inicio = 0;
  for (;;) {
    const std::size_t ponto = versao.find('.', inicio);
    const std::string parte = versao.substr(inicio, ponto - inicio);
    // Capping a part at five digits keeps the stoul below within range, so it cannot throw.
    if (parte.empty() || parte.size() > 5 || ++partes > 4) return false;
    for (char c : parte)
      if (c < '0' || c > '9') return false;
    if (std::stoul(parte) > 65535) return false;
    if (ponto == std::string::npos) return true;
    inicio = ponto + 1;
  }
}

// Upper-case digits are refused, matching the %02x output of Sha256.
bool HexMinusculo(const std::string& texto, std::size_t tamanho) {
  if (texto.size() != tamanho) return false;
  for (char c : texto)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

struct LiberaChave {
  void operator()(EVP_PKEY* chave) const { EVP_PKEY_free(chave); }
};
struct LiberaContexto {
  void operator()(EVP_MD_CTX* contexto) const { EVP_MD_CTX_free(contexto); }
};
struct LiberaBio {
  void operator()(BIO* bio) const { BIO_free(bio); }
};

}  // namespace

bool LeAssinatura(std::string_view texto, AssinaturaArquivo& assinatura, std::string& motivo) {
  // The size is checked before any splitting, so at most 4096 bytes are scanned.
  if (texto.size() > kAssinaturaTamanhoMaximo) {
    motivo = "assinatura maior que " + std::to_string(kAssinaturaTamanhoMaximo) + " bytes";
    return false;
  }
  std::vector<std::string_view> linhas;
  // Every line must end in LF; text after the last LF is refused, and an empty text gives zero
  // lines and fails the count below.
  while (!texto.empty()) {
    const std::size_t fim = texto.find('\n');
    if (fim == std::string_view::npos) {
      motivo = "última linha sem fim de linha";
      return false;
    }
    linhas.push_back(texto.substr(0, fim));
    texto.remove_prefix(fim + 1);
  }
  // Exactly five lines: extra lines, or a CR left before an LF, make the header or a field differ.
  if (linhas.size() != 5 || linhas[0] != kCabecalho) {
    motivo = "formato desconhecido";
    return false;
  }
  // Fields are read into a local, so a refusal leaves the caller's struct unchanged.
  AssinaturaArquivo lida;
  std::string base64;
  if (!Campo(linhas[1], "arquivo", lida.arquivo) || !NomeValido(lida.arquivo)) {
    motivo = "nome de arquivo inválido";
    return false;
  }
  if (!Campo(linhas[2], "versao", lida.versao) || !VersaoValida(lida.versao)) {
    motivo = "versão inválida";
    return false;
  }
  if (!Campo(linhas[3], "sha256", lida.sha256) || !HexMinusculo(lida.sha256, 64)) {
    motivo = "SHA-256 inválido";
    return false;
  }
  if (!Campo(linhas[4], "assinatura", base64) || base64.size() != 88) {
    motivo = "assinatura inválida";
    return false;
  }
  std::optional<std::string> bytes = TryBase64Decode(base64);
  if (!bytes) {
    motivo = "assinatura inválida";
    return false;
  }
  lida.assinatura = std::move(*bytes);
  // An 88-character Base64 without padding decodes to 66 bytes, so the length is checked again
  // after decoding.
  if (lida.assinatura.size() != kTamanhoDaAssinatura) {
    motivo = "assinatura inválida";
    return false;
  }
  assinatura = std::move(lida);
  return true;
}

std::string TextoAssinado(const AssinaturaArquivo& assinatura) {
  return std::string(kCabecalho) + "\narquivo " + assinatura.arquivo + "\nversao " +
         assinatura.versao + "\nsha256 " + assinatura.sha256 + "\n";
}

std::string TextoDaAssinatura(const AssinaturaArquivo& assinatura) {
  return TextoAssinado(assinatura) + "assinatura " + Base64Encode(assinatura.assinatura) + "\n";
}

namespace {

// Feeds the digest with blocks until le gives an empty one.
template <typename Leitor>
std::string Sha256(Leitor le) {
  // The loop stops at the first empty block, so a reader must not return an empty block before its
  // end.
  std::unique_ptr<EVP_MD_CTX, LiberaContexto> contexto(EVP_MD_CTX_new());
  if (!contexto || EVP_DigestInit_ex(contexto.get(), EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("SHA-256 não iniciado");
  for (std::string_view bloco = le(); !bloco.empty(); bloco = le())
    EVP_DigestUpdate(contexto.get(), bloco.data(), bloco.size());
  unsigned char resumo[EVP_MAX_MD_SIZE];
  unsigned int tamanho = 0;
  if (EVP_DigestFinal_ex(contexto.get(), resumo, &tamanho) != 1)
    throw std::runtime_error("SHA-256 não calculado");
  std::string hex;
  char par[3];
  // Each byte becomes two lower-case digits: the 32-byte SHA-256 gives the 64 characters a
  // signature file holds.
  for (unsigned int i = 0; i < tamanho; ++i) {
    std::snprintf(par, sizeof par, "%02x", resumo[i]);
    hex += par;
  }
  return hex;
}

}  // namespace

std::string Sha256Hex(std::string_view bytes) {
  // std::exchange hands over the whole view once, then an empty one; an empty input hashes zero
  // bytes.
  return Sha256([&bytes] { return std::exchange(bytes, std::string_view()); });
}

std::string Sha256DoDescritor(int fd, const std::string& nome) {
  char bloco[64 * 1024];
  return Sha256([&]() -> std::string_view {
    for (;;) {
      const ssize_t lidos = ::read(fd, bloco, sizeof bloco);
      // A read of zero bytes at the end of the file gives the empty block that ends the digest;
      // EINTR is retried.
      if (lidos >= 0) return {bloco, static_cast<std::size_t>(lidos)};
      if (errno != EINTR) throw std::runtime_error("read " + nome + ": " + std::strerror(errno));
    }
  });
}

bool ChavePublica::DoPem(std::string_view pem, ChavePublica& chave, std::string& motivo) {
  std::unique_ptr<BIO, LiberaBio> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) throw std::runtime_error("BIO não criado");
  std::unique_ptr<EVP_PKEY, LiberaChave> lida(
      PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
  if (!lida) {
    motivo = "não é uma chave pública PEM";
    return false;
  }
  // A valid PEM key of another type, such as RSA, is refused here.
  if (EVP_PKEY_id(lida.get()) != EVP_PKEY_ED25519) {
    motivo = "não é uma chave Ed25519";
    return false;
  }
  // The caller's key is replaced only on success.
  chave.chave_.reset(lida.release(), LiberaChave());
  return true;
}

bool ChavePublica::Confere(const AssinaturaArquivo& assinatura) const {
  // A key DoPem never filled never verifies.
  if (!chave_) return false;
  std::unique_ptr<EVP_MD_CTX, LiberaContexto> contexto(EVP_MD_CTX_new());
  if (!contexto) throw std::runtime_error("Contexto de verificação não criado");
  // Ed25519 is verified in one pass, with no digest named, over the whole rebuilt text.
  if (EVP_DigestVerifyInit(contexto.get(), nullptr, nullptr, nullptr, chave_.get()) != 1)
    throw std::runtime_error("Verificação de assinatura não iniciada");
  const std::string texto = TextoAssinado(assinatura);
  return EVP_DigestVerify(contexto.get(),
                          reinterpret_cast<const unsigned char*>(assinatura.assinatura.data()),
                          assinatura.assinatura.size(),
                          reinterpret_cast<const unsigned char*>(texto.data()), texto.size()) == 1;
}

}  // namespace velkor
