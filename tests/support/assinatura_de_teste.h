#pragma once
// Signed updates for the tests: an Ed25519 key pair of the test run standing for the
// maker's key, signatures made with the OpenSSL API in the form the host reads, and the
// public key put in an installation's keys folder.

#include <string>

namespace velkor::testing {

struct ParDeChaves {
  std::string privada, publica;  // PEM texts
};

// A fresh pair (another maker's key).
ParDeChaves NovoParDeChaves();
// The pair of this test run, made once.
const ParDeChaves& ChavesDeTeste();

// Puts the public key of `chaves` in <execDir>/../keys/<nome> (folder 0755, file 0644).
void InstalaChaveDeTeste(const std::string& execDir, const ParDeChaves& chaves = ChavesDeTeste(),
                         const std::string& nome = "teste.pub");

// The signature file's text for bytes published as the file `nome` of version `versao`.
std::string AssinaturaDe(const std::string& bytes, const std::string& nome,
                         const std::string& versao, const ParDeChaves& chaves = ChavesDeTeste());

// Writes "<path>.sig" for the file at path, naming it `nome` (its own name when empty).
void AssinaArquivo(const std::string& path, const std::string& versao, const std::string& nome = "",
                   const ParDeChaves& chaves = ChavesDeTeste());

}  // namespace velkor::testing
