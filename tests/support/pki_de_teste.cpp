/*
 * Builds a throwaway PKI in a temporary folder by running openssl through the shell: two
 * self-signed CAs, plus server and client certificates signed by them, each client also packed as
 * PKCS#12. The constructor chains every step into one && command, so the first failing step stops
 * the rest and fails the test with the openssl log. The accessors then read files from that folder
 * by the base names Nome gives. Pkcs12 with a password and Serial run openssl again on demand.
 */
#include "support/pki_de_teste.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/python_server.h"

namespace velkor::testing {
namespace {

// Runs the commands in the folder; the test fails with their output when one fails.
void Executa(const std::string& pasta, const std::string& comandos) {
  // The log name is appended directly to pasta, so pasta is expected to end with a path separator,
  // as dir_.Path() is used throughout these files.
  const std::string log = pasta + "openssl.log";
  const std::string linha = "cd " + ShellQuoted(pasta) + " && { " + comandos + " ; } > " +
                            ShellQuoted(log) + " 2>&1";
  // A fatal gtest assertion returns from Executa only, not from the function that called it.
  ASSERT_EQ(RunShell(linha), 0) << comandos << "\n" << ReadFileBytes(log);
}

// Starts a request with a fresh, unencrypted (-nodes) P-256 EC key. Emitido and Expirado append
// the subject and output files.
constexpr const char* kChave = "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";

std::string AutoridadeRaiz(const std::string& nome, const std::string& cn) {
  // Self-signed for 30 days, marked as a CA by a critical basicConstraints, and limited to signing
  // certificates and CRLs, so it can sign the other certificates.
  return "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 30"
         " -subj '/CN=" + cn + "' -addext basicConstraints=critical,CA:TRUE"
         " -addext keyUsage=critical,keyCertSign,cRLSign -keyout " + nome + ".key -out " + nome +
         ".pem";
}

// A certificate request and its signature by the CA `ac` for `dias` days.
std::string Emitido(const std::string& nome, const std::string& cn, const std::string& ac,
                    const std::string& extensoes) {
  // The extensions go through printf, so the "\\n" escapes the callers pass become line breaks in
  // the .ext file. -CAcreateserial creates the CA's serial file on first use, and each certificate
  // lasts 30 days.
  return std::string(kChave) + " -subj '/CN=" + cn + "' -keyout " + nome + ".key -out " + nome +
         ".csr && printf '" + extensoes + "' > " + nome + ".ext && openssl x509 -req -in " + nome +
         ".csr -CA " + ac + ".pem -CAkey " + ac + ".key -CAcreateserial -days 30 -extfile " +
         nome + ".ext -out " + nome + ".pem";
}

std::string Pkcs12De(const std::string& nome) {
  return std::string("openssl pkcs12 -export -inkey ") + nome + ".key -in " + nome +
         ".pem -passout pass:" + TestPki::kSenha + " -out " + nome + ".p12";
}

// A client certificate of the CA valid only in 2020: `openssl ca` takes explicit dates.
std::string Expirado() {
  // openssl ca needs a database: an empty index, a serial file and a minimal config whose policy
  // asks only for commonName, all kept beside the CA files. The dates are fixed inside 2020, so
  // the certificate is expired when tests run after that year.
  return std::string(kChave) +
         " -subj '/CN=Cliente Expirado' -keyout expirado.key -out expirado.csr"
         " && mkdir -p ca-db && : > ca-db/index.txt && echo 1000 > ca-db/serial"
         " && printf '[ca]\\ndefault_ca=t\\n[t]\\ndatabase=ca-db/index.txt\\nserial=ca-db/serial\\n"
         "new_certs_dir=ca-db\\ndefault_md=sha256\\npolicy=p\\nunique_subject=no\\n[p]\\n"
         "commonName=supplied\\n' > ca.cnf"
         " && openssl ca -batch -config ca.cnf -cert ca.pem -keyfile ca.key -in expirado.csr"
         " -startdate 20200101000000Z -enddate 20201231000000Z -out expirado.pem && " +
         Pkcs12De("expirado");
}

}  // namespace

TestPki::TestPki() {
  // printf in Emitido turns the escaped "\\n" into a real line break.
  const std::string cliente = "extendedKeyUsage=clientAuth\\n";
  // Order matters: each CA must exist before the certificates it signs, and each Pkcs12De needs
  // the .key and .pem just made. Expirado signs with ca.pem and ca.key.
  Executa(dir_.Path(),
          AutoridadeRaiz("ca", "AC Velkor de Teste") + " && " +
              AutoridadeRaiz("outra", "Outra AC de Teste") + " && " +
              Emitido("server", "localhost", "ca",
                      "subjectAltName=IP:127.0.0.1,DNS:localhost\\nextendedKeyUsage=serverAuth\\n") +
              " && " + Emitido("valido", NomeComum(Cliente::Valido), "ca", cliente) + " && " +
              Pkcs12De("valido") + " && " +
              Emitido("outraac", NomeComum(Cliente::OutraAC), "outra", cliente) + " && " +
              Pkcs12De("outraac") + " && " + Expirado());
}

std::string TestPki::Nome(Cliente cliente) {
  switch (cliente) {
    case Cliente::Valido: return "valido";
    case Cliente::OutraAC: return "outraac";
    case Cliente::Expirado: return "expirado";
  }
  // Reached only for a value that is none of the three enumerators; the empty name then leads to
  // files such as ".p12".
  return "";
}

std::string TestPki::NomeComum(Cliente cliente) {
  switch (cliente) {
    case Cliente::Valido: return "EMPRESA DEMO LTDA:12345678000195";
    case Cliente::OutraAC: return "Cliente de Outra AC";
    case Cliente::Expirado: return "Cliente Expirado";
  }
  return "";
}

std::string TestPki::Pkcs12(Cliente cliente) const {
  return ReadFileBytes(dir_ / (Nome(cliente) + ".p12"));
}

std::string TestPki::Pkcs12(Cliente cliente, const std::string& senha, bool legado) const {
  const std::string nome = Nome(cliente);
  // The file name carries std::hash of the password and a legacy marker. Different passwords or
  // flags therefore write different files, while repeating the same pair rewrites the same file.
  const std::string arquivo =
      nome + (legado ? "-legado-" : "-") + std::to_string(std::hash<std::string>{}(senha)) + ".p12";
  // The password comes from the test, so it is shell-quoted. -legacy selects the older PKCS#12
  // algorithms.
  Executa(dir_.Path(), std::string("openssl pkcs12 -export ") + (legado ? "-legacy " : "") +
                           "-inkey " + nome + ".key -in " + nome + ".pem -passout " +
                           ShellQuoted("pass:" + senha) + " -out " + arquivo);
  return ReadFileBytes(dir_ / arquivo);
}

std::string TestPki::Serial(Cliente cliente) const {
  const std::string saida = dir_ / (Nome(cliente) + ".serial");
  Executa(dir_.Path(), "openssl x509 -in " + Nome(cliente) + ".pem -noout -serial > " +
                           ShellQuoted(saida));
  std::string serial = ReadFileBytes(saida);  // "serial=0A1B..."
  // openssl prints "serial=0A1B...": keeping what follows '=' and dropping the line ending leaves
  // the hex digits. Without an '=', npos + 1 wraps to 0 and the whole text is kept.
  serial = serial.substr(serial.find('=') + 1);
  while (!serial.empty() && (serial.back() == '\n' || serial.back() == '\r')) serial.pop_back();
  return serial;
}

}  // namespace velkor::testing
