/*
 * Test support for signed files. An Ed25519 key pair is generated with OpenSSL and kept as PEM
 * texts, and its public half is placed in an installation's keys folder. Signatures are made over
 * the text TextoAssinado builds from a file's name, version and SHA-256, and are rendered by
 * TextoDaAssinatura. AssinaArquivo reads a file and writes that text beside it with a .sig suffix.
 * ChavesDeTeste makes one pair per process, which all default arguments share.
 */
#include "support/assinatura_de_teste.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <filesystem>
#include <memory>
#include <stdexcept>

#include "arquivo/assinatura.h"
#include "support/temp_dir.h"

namespace velkor::testing {
namespace fs = std::filesystem;
namespace {

using Chave = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Bio = std::unique_ptr<BIO, decltype(&BIO_free)>;

// The pointer returned is into the BIO's own buffer, so the string must be copied out before the
// BIO is freed.
std::string TextoDoBio(BIO* bio) {
  char* dados = nullptr;
  const long tamanho = BIO_get_mem_data(bio, &dados);
  return std::string(dados, static_cast<std::size_t>(tamanho));
}

// Reads an unencrypted PEM private key with no passphrase callback; an unreadable text throws
// instead of yielding an empty key.
Chave ChavePrivada(const std::string& pem) {
  Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
  Chave chave(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
  if (!chave) throw std::runtime_error("chave privada de teste ilegível");
  return chave;
}

}  // namespace

ParDeChaves NovoParDeChaves() {
  // An Ed25519 key needs no further parameters; a null result throws.
  Chave chave(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), EVP_PKEY_free);
  if (!chave) throw std::runtime_error("par de chaves de teste não gerado");
  Bio privada(BIO_new(BIO_s_mem()), BIO_free), publica(BIO_new(BIO_s_mem()), BIO_free);
  // Both halves are written unencrypted into memory BIOs, whose texts form the returned pair.
  PEM_write_bio_PrivateKey(privada.get(), chave.get(), nullptr, nullptr, 0, nullptr, nullptr);
  PEM_write_bio_PUBKEY(publica.get(), chave.get());
  return {TextoDoBio(privada.get()), TextoDoBio(publica.get())};
}

const ParDeChaves& ChavesDeTeste() {
  // A function-local static, so the pair is generated on first use and shared by every later call
  // in the process.
  static const ParDeChaves chaves = NovoParDeChaves();
  return chaves;
}

void InstalaChaveDeTeste(const std::string& execDir, const ParDeChaves& chaves,
                         const std::string& nome) {
  // The keys folder sits one level above execDir; its modes are set explicitly so the result does
  // not depend on the umask.
  const fs::path pasta = fs::path(execDir) / ".." / "keys";
  fs::create_directories(pasta);
  fs::permissions(pasta, fs::perms(0755));
  WriteFileBytes((pasta / nome).string(), chaves.publica);
  fs::permissions(pasta / nome, fs::perms(0644));
}

std::string AssinaturaDe(const std::string& bytes, const std::string& nome,
                         const std::string& versao, const ParDeChaves& chaves) {
  // The signed text is built while the signature field is still empty; the raw signature is stored
  // into it afterwards.
  AssinaturaArquivo assinatura{nome, versao, Sha256Hex(bytes), ""};
  const std::string texto = TextoAssinado(assinatura);
  Chave chave = ChavePrivada(chaves.privada);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> contexto(EVP_MD_CTX_new(),
                                                                   EVP_MD_CTX_free);
  // An Ed25519 signature is 64 bytes, and Ed25519 signs the whole message in one pass, so no
  // digest is named and the full text is passed to EVP_DigestSign.
  unsigned char assinado[64];
  std::size_t tamanho = sizeof assinado;
  if (EVP_DigestSignInit(contexto.get(), nullptr, nullptr, nullptr, chave.get()) != 1 ||
      EVP_DigestSign(contexto.get(), assinado, &tamanho,
                     reinterpret_cast<const unsigned char*>(texto.data()), texto.size()) != 1)
    throw std::runtime_error("assinatura de teste não feita");
  assinatura.assinatura.assign(reinterpret_cast<const char*>(assinado), tamanho);
  return TextoDaAssinatura(assinatura);
}

void AssinaArquivo(const std::string& path, const std::string& versao, const std::string& nome,
                   const ParDeChaves& chaves) {
  // An empty nome takes the file name of path, e.g. /tmp/a/pkg.deb is signed as pkg.deb.
  WriteFileBytes(
      path + ".sig",
      AssinaturaDe(ReadFileBytes(path), nome.empty() ? fs::path(path).filename().string() : nome,
                   versao, chaves));
}

}  // namespace velkor::testing
