// The signature file of an update: its strict text form, and the check of the signed text
// against an Ed25519 key, which binds the file's name, version and bytes together.

#include "arquivo/assinatura.h"

#include <gtest/gtest.h>

#include <string>

#include "support/assinatura_de_teste.h"

namespace velkor {
namespace {

using testing::AssinaturaDe;
using testing::ChavesDeTeste;

// Parses the public half of the given pair, the shared test pair by default. A parse failure is
// recorded as a test failure that carries the reason, but the key object is still returned, so the
// calling test goes on and fails at its own checks.
ChavePublica Chave(const testing::ParDeChaves& par = ChavesDeTeste()) {
  ChavePublica chave;
  std::string motivo;
  EXPECT_TRUE(ChavePublica::DoPem(par.publica, chave, motivo)) << motivo;
  return chave;
}

// Same pattern for signature text. The failure message also prints the text itself, so the exact
// form the reader refused shows in the test output.
AssinaturaArquivo Le(const std::string& texto) {
  AssinaturaArquivo assinatura;
  std::string motivo;
  EXPECT_TRUE(LeAssinatura(texto, assinatura, motivo)) << motivo << "\n" << texto;
  return assinatura;
}

// The text from AssinaturaDe has to round-trip. The parsed fields equal the inputs, the hash is
// the hex SHA-256 of the signed bytes, and TextoDaAssinatura rebuilds the text byte for byte. Only
// the key of the pair that signed it accepts it; a fresh pair from NovoParDeChaves does not.
TEST(Assinatura, ASignatureReadsBackAndHoldsOnlyForItsOwnFieldsAndKey) {
  const std::string texto = AssinaturaDe("bytes do pacote", "Zemor.zip", "2.0.10.3");
  const AssinaturaArquivo assinatura = Le(texto);
  EXPECT_EQ(assinatura.arquivo, "Zemor.zip");
  EXPECT_EQ(assinatura.versao, "2.0.10.3");
  EXPECT_EQ(assinatura.sha256, Sha256Hex("bytes do pacote"));
  EXPECT_EQ(TextoDaAssinatura(assinatura), texto);
  EXPECT_TRUE(Chave().Confere(assinatura));
  EXPECT_FALSE(Chave(testing::NovoParDeChaves()).Confere(assinatura));

  // Any field changed after signing breaks it.
  for (auto muda : {+[](AssinaturaArquivo& a) { a.arquivo = "Outro.zip"; },
                    +[](AssinaturaArquivo& a) { a.versao = "2.0.10.4"; },
                    +[](AssinaturaArquivo& a) { a.sha256[0] = a.sha256[0] == '0' ? '1' : '0'; },
                    +[](AssinaturaArquivo& a) { a.assinatura[10] ^= 1; }}) {
    // Each mutation works on a copy, so every iteration starts again from the intact signature.
    AssinaturaArquivo alterada = assinatura;
    // The hash mutation swaps the first digit between '0' and '1', so the value always differs and
    // stays lowercase hex. The signature mutation flips the low bit of character 10. Each change
    // alone must make Confere fail.
    muda(alterada);
    EXPECT_FALSE(Chave().Confere(alterada));
  }
}

// Each case must be refused, and the reason must begin with the case's prefix.
TEST(Assinatura, AnythingButTheExactFormIsRefused) {
  const std::string valida = AssinaturaDe("x", "Zemor.zip", "1.2.3.4");
  // Takes everything after the line feed that precedes "assinatura ", which is the valid signature
  // line with its own line feed. Hand-built cases reuse a real signature this way and fail only on
  // the field they change.
  const std::string assinaturaLinha = valida.substr(valida.find("\nassinatura ") + 1);
  const std::string inicio = "velkor-assinatura 1\n";
  const std::string hash = "sha256 " + Sha256Hex("x") + "\n";
  // For "fields out of order", the expected reason is about the file name. That shows the lines
  // are read by position: the version line sits where "arquivo" is expected.
  struct Case {
    const char* nome;
    std::string texto, motivo;
  } cases[] = {
      {"empty", "", "formato desconhecido"},
      {"no final line feed", valida.substr(0, valida.size() - 1), "última linha sem fim de linha"},
      {"CR LF", inicio.substr(0, inicio.size() - 1) + "\r\n" + valida.substr(inicio.size()),
       "formato desconhecido"},
      {"another format version", "velkor-assinatura 2\n" + valida.substr(inicio.size()),
       "formato desconhecido"},
      {"a line more", valida + "\n", "formato desconhecido"},
      {"fields out of order",
       inicio + "versao 1.2.3.4\narquivo Zemor.zip\n" + hash + assinaturaLinha,
       "nome de arquivo inválido"},
      {"a path as the name", inicio + "arquivo ../Zemor.zip\nversao 1\n" + hash + assinaturaLinha,
       "nome de arquivo inválido"},
      {"dots as the name", inicio + "arquivo ..\nversao 1\n" + hash + assinaturaLinha,
       "nome de arquivo inválido"},
      {"five version parts", inicio + "arquivo Z.zip\nversao 1.2.3.4.5\n" + hash + assinaturaLinha,
       "versão inválida"},
      {"a part over 65535", inicio + "arquivo Z.zip\nversao 1.65536\n" + hash + assinaturaLinha,
       "versão inválida"},
      {"an empty part", inicio + "arquivo Z.zip\nversao 1..2\n" + hash + assinaturaLinha,
       "versão inválida"},
      {"upper-case hash",
       inicio + "arquivo Z.zip\nversao 1\nsha256 " + Sha256Hex("x").substr(0, 63) + "A\n" +
           assinaturaLinha,
       "SHA-256 inválido"},
      {"short hash", inicio + "arquivo Z.zip\nversao 1\nsha256 abcd\n" + assinaturaLinha,
       "SHA-256 inválido"},
      {"signature not Base64",
       inicio + "arquivo Z.zip\nversao 1\n" + hash + "assinatura " + std::string(88, '!') + "\n",
       "assinatura inválida"},
      {"signature of 63 bytes",
       inicio + "arquivo Z.zip\nversao 1\n" + hash + "assinatura " + std::string(84, 'A') + "==\n",
       "assinatura inválida"},
      {"too long", valida + std::string(kAssinaturaTamanhoMaximo, '\n'), "assinatura maior que"},
  };
  for (const Case& c : cases) {
    // Labels every failure inside the loop with the case name.
    SCOPED_TRACE(c.nome);
    AssinaturaArquivo assinatura;
    std::string motivo;
    // For "too long", kAssinaturaTamanhoMaximo line feeds are appended to the valid text, so it
    // exceeds the limit whatever its own length. The expected size reason, rather than "formato
    // desconhecido", shows the size is checked before the form.
    EXPECT_FALSE(LeAssinatura(c.texto, assinatura, motivo));
    // rfind(prefix, 0) returns 0 only when motivo starts with the prefix. Reasons may therefore
    // carry details after it, such as the limit in "assinatura maior que".
    EXPECT_EQ(motivo.rfind(c.motivo, 0), 0u) << motivo;
  }
}

TEST(Assinatura, OnlyEd25519PublicKeysAreTaken) {
  ChavePublica chave;
  std::string motivo;
  // Text without a PEM envelope is refused with this exact reason.
  EXPECT_FALSE(ChavePublica::DoPem("não é PEM", chave, motivo));
  EXPECT_EQ(motivo, "não é uma chave pública PEM");
  // A private key in PEM is refused too; its reason is not checked.
  EXPECT_FALSE(ChavePublica::DoPem(ChavesDeTeste().privada, chave, motivo));
  // An RSA key in the right envelope.
  const std::string rsa =
      "-----BEGIN PUBLIC KEY-----\n"
      "MFwwDQYJKoZIhvcNAQEBBQADSwAwSAJBALa/UlBo6yagyJbF76zbvwwO4cWzp++4\n"
      "n2Jl56uEtJT+17oD2DIfOVZWuu6430KDiRqD/ivQXV3hCDzLGLbpf2cCAwEAAQ==\n"
      "-----END PUBLIC KEY-----\n";
  // This PEM is a well-formed SubjectPublicKeyInfo for an RSA key. It gets past the envelope and
  // is refused only for its algorithm.
  EXPECT_FALSE(ChavePublica::DoPem(rsa, chave, motivo));
  EXPECT_EQ(motivo, "não é uma chave Ed25519");
}

}  // namespace
}  // namespace velkor
