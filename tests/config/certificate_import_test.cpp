// `certificate import` on a fresh demo installation with PKCS#12 files made by openssl: the
// NF-e module loads what it stored; a wrong password, a file that is not PKCS#12, an
// expired certificate and an unreadable file store nothing.

#include "config/certificate_import.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "common/folders.h"
#include "fiscal/data_operacao.h"
#include "support/pki_de_teste.h"
#include "support/scoped_env.h"
#include "support/test_installation.h"
#include "support/todays_log.h"

namespace velkor {
namespace {

namespace fs = std::filesystem;
using Cliente = testing::TestPki::Cliente;
using testing::TestPki;

// One test PKI is built on first use and shared by every test in this file, so its certificates
// and PKCS#12 files are made only once.
TestPki& Pki() {
  static TestPki pki;
  return pki;
}

struct SaidaDoImport {
  int status = 0;
  std::string out, err;
};

class CertificateImportTest : public ::testing::Test {
 protected:
  // Runs the import with the password fed as one line of standard input, then captures the status
  // and both output streams; the boolean argument is true in every call here.
  SaidaDoImport Import(const std::string& file, const std::string& password) {
    std::istringstream in(password + "\n");
    std::ostringstream out, err;
    SaidaDoImport run;
    run.status = ComandoCertificateImport(file, true, in, out, err);
    run.out = out.str();
    run.err = err.str();
    return run;
  }

  // Writes the given bytes under the installation root and returns the full path, so each refusal
  // case has a file of its own.
  std::string File(const std::string& name, const std::string& bytes) {
    const std::string path = install_.Root() + name;
    testing::WriteFileBytes(path, bytes);
    return path;
  }

  // A new installation is made for each test, and HOME and XDG_CONFIG_HOME are pointed inside its
  // root for as long as the fixture lives.
  testing::TestInstallation install_{true};
  testing::ScopedEnv homeEnv_{"HOME", install_.Root() + "home"};
  testing::ScopedEnv xdgEnv_{"XDG_CONFIG_HOME", install_.Root() + "home/.config"};
};

TEST_F(CertificateImportTest, AGoodFileIsInstalledWhereTheNFeServiceReadsIt) {
  const std::string pfx = File("empresa.pfx", Pki().Pkcs12(Cliente::Valido));
  SaidaDoImport run = Import(pfx, TestPki::kSenha);
  ASSERT_EQ(run.status, 0) << run.err;
  std::string serial = Pki().Serial(Cliente::Valido);
  // The serial is expected without leading zeros, both in the printed output and in the installed
  // file's name.
  serial.erase(0, serial.find_first_not_of('0'));
  EXPECT_NE(run.out.find("Holder:      " + TestPki::NomeComum(Cliente::Valido)), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("Serial:      " + serial), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Valid until: "), std::string::npos);

  const std::string installed = PastaCertificadosInstalados() + serial + ".pfx";
  // Only the permission bits are compared: the installed file must be readable and writable by its
  // owner alone (0600).
  EXPECT_EQ((fs::status(installed).permissions() & fs::perms::all),
            fs::perms::owner_read | fs::perms::owner_write);

  // A second import of the same file leaves one row for the issuer.
  ASSERT_EQ(Import(pfx, TestPki::kSenha).status, 0);
  // After two imports of the same file, issuer 1 must still have exactly one row, and its TIPO
  // must be 0.
  Dataset rows = install_.Dados().Select(
      "SELECT TIPO, NUMERO_SERIE FROM CONFIG_CERTIFICADO WHERE ID_EMITENTE = 1");
  ASSERT_EQ(rows.RecordCount(), 1);
  EXPECT_EQ(rows.Field(0).AsInteger(), 0);

  // The NF-e configuration is read through a started session, as the service reads it, and must
  // find the certificate loaded from the installed path.
  ASSERT_TRUE(install_.Session().SessionStart());
  TDataOperacao operacao(install_.Session());
  ASSERT_TRUE(operacao.ConfiguraNFe(0, TDataOperacao::kNFeRecebida));
  const CertificadoNFe& c = operacao.Configuracao().Certificado;
  EXPECT_TRUE(c.Carregado);
  EXPECT_EQ(c.NumeroSerie, serial);
  EXPECT_EQ(c.ArquivoPFX, installed);
  // The password typed at the prompt must not reach today's log.
  EXPECT_EQ(testing::LogDoDia().find(TestPki::kSenha), std::string::npos);
}

TEST_F(CertificateImportTest, RefusalsStoreNothing) {
  struct Refusal {
    std::string name, bytes, password, says;
  };
  // Each refusal pairs a file and a password with a fragment of the error. The last one builds a
  // valid PKCS#12 whose password is longer than 16 characters, and the import refuses that length.
  const std::vector<Refusal> refusals = {
      {"errada.pfx", Pki().Pkcs12(Cliente::Valido), "nao-e-esta", "senha do certificado incorreta"},
      {"texto.pfx", "isto não é um PKCS#12", TestPki::kSenha, "não é um arquivo PKCS#12"},
      {"vencido.pfx", Pki().Pkcs12(Cliente::Expirado), TestPki::kSenha, "expired"},
      {"longa.pfx", Pki().Pkcs12(Cliente::Valido, "senha-de-mais-de-16", false),
       "senha-de-mais-de-16", "more than 16 characters"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    SaidaDoImport run = Import(File(r.name, r.bytes), r.password);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(r.says), std::string::npos) << run.err;
    // A refusal prints exactly one line on the error stream.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
  // A path that does not exist fails the same way: status 1 and a single error line.
  SaidaDoImport missing = Import(install_.Root() + "nao-existe.pfx", TestPki::kSenha);
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(std::count(missing.err.begin(), missing.err.end(), '\n'), 1) << missing.err;

  // After all the refusals, the certificate table is empty and the installed-certificates folder
  // is either missing or empty.
  EXPECT_EQ(install_.Dados().Select("SELECT COUNT(*) FROM CONFIG_CERTIFICADO").Field(0).AsInteger(),
            0);
  EXPECT_FALSE(fs::exists(PastaCertificadosInstalados()) &&
               !fs::is_empty(PastaCertificadosInstalados()));
}

// The CNPJ is the digits after the colon in the holder's name. A name without a colon, or with too
// few digits after it such as "123", gives an empty string.
TEST(CertificateHolderTest, CnpjComesFromTheHoldersName) {
  EXPECT_EQ(CnpjDoTitular("LOJA CENTRAL LTDA:12345678000195"), "12345678000195");
  EXPECT_EQ(CnpjDoTitular("LOJA CENTRAL LTDA"), "");
  EXPECT_EQ(CnpjDoTitular("LOJA:123"), "");
}

}  // namespace
}  // namespace velkor
