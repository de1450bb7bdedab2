#pragma once
// A small public-key infrastructure made by the openssl program for the test process: a
// test CA and the certificates it issues (a client's, a server's), with their PKCS#12
// files, as the fiscal documents' certificates and a TLS peer need them.

#include <string>

#include "support/temp_dir.h"

namespace velkor::testing {

class CertificadosDeTeste {
 public:
  CertificadosDeTeste();  // makes the CA

  std::string CaPem() const { return dir_ / "ca.pem"; }

  // Issues a certificate named `nome` (its CN, and the files <nome>.key and <nome>.pem)
  // with the hexadecimal serial number, valid from now on for the days; dNSName/IP
  // 127.0.0.1 and localhost are in it so it can serve a local TLS server too.
  void Emite(const std::string& nome, const std::string& serieHex, int dias = 30);
  std::string ChavePem(const std::string& nome) const { return dir_ / (nome + ".key"); }
  std::string CertificadoPem(const std::string& nome) const { return dir_ / (nome + ".pem"); }

  // The PKCS#12 bytes of an issued certificate with its key and the CA, under the password;
  // `legado` uses the older algorithms of Windows exports (RC2, 3DES).
  std::string PKCS12(const std::string& nome, const std::string& senha, bool legado = false);

 private:
  void Executa(const std::string& comando);
  TempDir dir_;
};

}  // namespace velkor::testing
