/*
 * Builds a test CA and the certificates it signs by running the openssl program through the shell,
 * with every file in the object's own temporary folder. The constructor makes the self-signed CA
 * first. Emite needs it to sign, and PKCS12 needs a name Emite has issued, since it reads that
 * name's key and certificate files.
 */
#include "support/certificados_de_teste.h"

#include <stdexcept>

namespace velkor::testing {

namespace {
// EC keys: as good as RSA for the protocols, and made at once on a busy machine.
constexpr const char* kNovaChave = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
}  // namespace

CertificadosDeTeste::CertificadosDeTeste() {
  Executa(std::string("openssl req -x509 ") + kNovaChave + " -keyout '" + (dir_ / "ca.key") +
          "' -out '" + CaPem() + "' -days 30 -subj '/CN=AC de Teste'");
}

void CertificadosDeTeste::Emite(const std::string& nome, const std::string& serieHex, int dias) {
  const std::string extensoes = dir_ / (nome + ".ext");
  Executa(
      "printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\\nextendedKeyUsage=clientAuth,"
      "serverAuth\\n' > '" +
      extensoes + "'");
  Executa(std::string("openssl req ") + kNovaChave + " -keyout '" + ChavePem(nome) + "' -out '" +
          (dir_ / (nome + ".csr")) + "' -subj '/CN=" + nome + "'");
  // The CA signs the request here, with the extension file written above, so the serial, the
  // validity in days and the subjectAltName all come from this step.
  Executa("openssl x509 -req -in '" + (dir_ / (nome + ".csr")) + "' -CA '" + CaPem() +
          "' -CAkey '" + (dir_ / "ca.key") + "' -set_serial 0x" + serieHex + " -days " +
          std::to_string(dias) + " -extfile '" + extensoes + "' -out '" + CertificadoPem(nome) +
          "'");
}

std::string CertificadosDeTeste::PKCS12(const std::string& nome, const std::string& senha,
                                        bool legado) {
  const std::string arquivo = dir_ / (nome + (legado ? "-legado" : "") + ".p12");
  Executa("openssl pkcs12 -export " + std::string(legado ? "-legacy " : "") + "-inkey '" +
          ChavePem(nome) + "' -in '" + CertificadoPem(nome) + "' -certfile '" + CaPem() +
          "' -passout 'pass:" + senha + "' -out '" + arquivo + "'");
  return ReadFileBytes(arquivo);
}

void CertificadosDeTeste::Executa(const std::string& comando) {
  // Standard error is thrown away, so the command in the exception's text is the only trace of a
  // failure.
  if (RunShell(comando + " 2>/dev/null") != 0)
    throw std::runtime_error("openssl falhou: " + comando);
}

}  // namespace velkor::testing
