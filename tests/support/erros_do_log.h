#pragma once
// The error lines a test of a whole host looks for in its log.

#include <string>

namespace velkor::testing {

// Where the first "-Erro" of the log stands, leaving out the refusal every installation
// without a digital certificate logs (the NF-e download needs one, and the tests' shops have
// none); npos when there is none.
inline std::size_t PrimeiroErroInesperado(const std::string& log) {
  for (std::size_t at = log.find("-Erro"); at != std::string::npos; at = log.find("-Erro", at + 1)) {
    const std::size_t inicio = log.rfind('\n', at);
    const std::size_t fim = log.find('\n', at);
    const std::string linha = log.substr(inicio == std::string::npos ? 0 : inicio + 1,
                                         fim == std::string::npos ? std::string::npos
                                                                  : fim - (inicio + 1));
    if (linha.find("(CONFIG_CERTIFICADO") == std::string::npos) return at;
  }
  return std::string::npos;
}

}  // namespace velkor::testing
