#pragma once
// The detached signature published beside an update (a package or an executable): a small
// text file, "<file>.sig", of five lines ending in LF, in this order:
//
//   velkor-assinatura 1
//   arquivo Zemor.zip
//   versao 2.0.0.0
//   sha256 <the file's SHA-256, 64 lower-case hexadecimal digits>
//   assinatura <Base64 of the 64-byte Ed25519 signature>
//
// The signature covers the first four lines exactly as written (each with its LF): the
// file's name and version are signed with its bytes, so a signature of another file, or of
// an older version, is not taken for this one. Parsing and checking need no file system.

#include <openssl/types.h>

#include <memory>
#include <string>
#include <string_view>

namespace velkor {

struct AssinaturaArquivo {
  std::string arquivo;     // a bare file name
  std::string versao;      // "a.b.c.d", up to four parts of at most 65535
  std::string sha256;      // 64 lower-case hexadecimal digits
  std::string assinatura;  // the 64 bytes of the Ed25519 signature
};

// Largest signature file read.
constexpr std::size_t kAssinaturaTamanhoMaximo = 4096;

// Reads the text of a signature file. False with the reason when it is not exactly the form
// above (nothing before or after it, every field valid).
[[nodiscard]] bool LeAssinatura(std::string_view texto, AssinaturaArquivo& assinatura,
                                std::string& motivo);

// The text the signature covers: the first four lines.
std::string TextoAssinado(const AssinaturaArquivo& assinatura);

// The whole signature file's text.
std::string TextoDaAssinatura(const AssinaturaArquivo& assinatura);

// The SHA-256 of the bytes, as the signature writes it.
std::string Sha256Hex(std::string_view bytes);
// The same of what is left to read of a file descriptor; a read failure throws (nome names
// the file in the error).
std::string Sha256DoDescritor(int fd, const std::string& nome);

// An Ed25519 public key.
class ChavePublica {
 public:
  // Reads a PEM "PUBLIC KEY"; false with the reason when it is not an Ed25519 key.
  [[nodiscard]] static bool DoPem(std::string_view pem, ChavePublica& chave, std::string& motivo);

  // True when the signature was made over the signed text with this key's private key.
  [[nodiscard]] bool Confere(const AssinaturaArquivo& assinatura) const;

 private:
  std::shared_ptr<EVP_PKEY> chave_;
};

}  // namespace velkor
