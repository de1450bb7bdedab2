#pragma once
// A small public-key infrastructure made with the openssl command for the tests of TLS
// clients: a test CA, a server certificate for 127.0.0.1 and localhost, and client
// certificates as PKCS#12 files: one issued by the CA, one by another CA, one expired.

#include <string>

#include "support/temp_dir.h"

namespace velkor::testing {

class TestPki {
 public:
  enum class Cliente { Valido, OutraAC, Expirado };
  static constexpr const char* kSenha = "senha-pfx-1";

  TestPki();  // fails the running test when openssl does

  std::string CaFile() const { return dir_ / "ca.pem"; }  // trust this to verify the server
  std::string ServerCert() const { return dir_ / "server.pem"; }
  std::string ServerKey() const { return dir_ / "server.key"; }
  // The client certificate and its key as the bytes of a PKCS#12 file protected by kSenha.
  std::string Pkcs12(Cliente cliente) const;
  // The same exported again under another password; `legado` uses the older algorithms of
  // Windows exports (RC2, 3DES).
  std::string Pkcs12(Cliente cliente, const std::string& senha, bool legado) const;
  // Its serial number in upper-case hexadecimal, and its subject's common name.
  std::string Serial(Cliente cliente) const;
  static std::string NomeComum(Cliente cliente);

 private:
  static std::string Nome(Cliente cliente);
  TempDir dir_;
};

}  // namespace velkor::testing
