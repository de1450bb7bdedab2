// Which keys an update is checked against: the installation's keys folder and the files
// Config.ini names, each trusted only when nobody but root or the executable's owner can
// change it; and the signature beside a file, which must name that file and its bytes.

#include "arquivo/verificacao_assinatura.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "support/assinatura_de_teste.h"
#include "support/temp_dir.h"
#include "support/todays_log.h"

namespace velkor {
namespace {

namespace fs = std::filesystem;
using testing::AssinaArquivo;
using testing::ReadFileBytes;
using testing::WriteFileBytes;

class VerificacaoAssinaturaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::InstalaChaveDeTeste(install_.ExecDir());
    WriteFileBytes(Arquivo(), "conteúdo do pacote");
    AssinaArquivo(Arquivo(), "2.0.0.0");
  }
  std::string Arquivo() const { return install_.ExecDir() + "Zemor.zip"; }
  std::string Chaves() const { return install_.Root() + "keys/"; }

  // Checks the file; true when accepted. The log lines it wrote go to linhas_.
  bool Confere() {
    const std::size_t marca = testing::LogDoDia().size();
    AssinaturaArquivo assinatura;
    const bool aceito = ArquivoAssinado(Arquivo(), assinatura, Trace("Teste"));
    linhas_ = testing::LogDoDia().substr(marca);
    return aceito;
  }
  bool NasLinhas(const std::string& texto) const {
    return linhas_.find(texto) != std::string::npos;
  }

  testing::TempInstallation install_;
  std::string linhas_;
};

TEST_F(VerificacaoAssinaturaTest, KeysComeFromTheFolderAndFromConfigIni) {
  ASSERT_TRUE(Confere()) << linhas_;
  EXPECT_TRUE(NasLinhas("-Assinatura conferida = Zemor.zip 2.0.0.0;"));

  // Another maker's key beside it does not stop the first.
  testing::InstalaChaveDeTeste(install_.ExecDir(), testing::NovoParDeChaves(), "outro.pem");
  EXPECT_TRUE(Confere()) << linhas_;

  // Without the folder, a key Config.ini names (among others that do not exist).
  const std::string chave = install_.Root() + "maker.pub";
  fs::rename(Chaves() + "teste.pub", chave);
  fs::remove_all(Chaves());
  EXPECT_FALSE(Confere());
  EXPECT_TRUE(NasLinhas("-Nenhuma chave de atualização confiável em "));
  install_.WriteConfigIni("[INSTALACAO]\nChavesAtualizacao=/nao/existe.pub; " + chave + " \n");
  EXPECT_TRUE(Confere()) << linhas_;
  EXPECT_TRUE(NasLinhas("-Chave de atualização ignorada = /nao/existe.pub ("));
}

TEST_F(VerificacaoAssinaturaTest, KeysOthersCouldChangeAreIgnoredAndThenNothingIsAccepted) {
  const bool root = ::geteuid() == 0;
  const std::string chave = Chaves() + "teste.pub";
  struct Case {
    const char* nome;
    bool precisaDeRoot;
    std::function<void()> prepara;
    std::string linha;
  } cases[] = {
      {"the folder is a link", false,
       [&] {
         fs::rename(Chaves(), install_.Root() + "outra");
         fs::create_directory_symlink(install_.Root() + "outra", install_.Root() + "keys");
       },
       "-Pasta de chaves ignorada = " + Chaves() + " (não é uma pasta);"},
      {"the folder is group-writable", false, [&] { fs::permissions(Chaves(), fs::perms(0775)); },
       "-Pasta de chaves ignorada = " + Chaves() + " (gravável pelo grupo ou por outros);"},
      {"the folder belongs to another user", true,
       [&] { ASSERT_EQ(::chown(Chaves().c_str(), 12345, 12345), 0); },
       "-Pasta de chaves ignorada = " + Chaves() +
           " (dono 12345 não é root nem o dono do executável);"},
      {"the key is a link", false,
       [&] {
         fs::rename(chave, install_.Root() + "real.pub");
         fs::create_symlink(install_.Root() + "real.pub", chave);
       },
       "-Chave de atualização ignorada = " + chave + " (é um link simbólico);"},
      {"the key is writable by others", false, [&] { fs::permissions(chave, fs::perms(0646)); },
       "-Chave de atualização ignorada = " + chave + " (gravável pelo grupo ou por outros);"},
      {"the key belongs to another user", true,
       [&] { ASSERT_EQ(::chown(chave.c_str(), 12345, 12345), 0); },
       "-Chave de atualização ignorada = " + chave +
           " (dono 12345 não é root nem o dono do executável);"},
      {"not a key", false, [&] { WriteFileBytes(chave, "texto"); },
       "-Chave de atualização ignorada = " + chave + " (não é uma chave pública PEM);"},
      {"a key Config.ini names is writable by others", false,
       [&] {
         fs::rename(chave, install_.Root() + "maker.pub");
         fs::permissions(install_.Root() + "maker.pub", fs::perms(0666));
         install_.WriteConfigIni("[INSTALACAO]\nChavesAtualizacao=" + install_.Root() +
                                 "maker.pub\n");
       },
       "-Chave de atualização ignorada = " + install_.Root() +
           "maker.pub (gravável pelo grupo ou por outros);"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nome);
    if (c.precisaDeRoot && !root) continue;
    for (const char* resto : {"keys", "outra", "real.pub", "maker.pub", "Exec/Config.ini"})
      fs::remove_all(install_.Root() + resto);
    testing::InstalaChaveDeTeste(install_.ExecDir());
    c.prepara();
    EXPECT_FALSE(Confere());
    EXPECT_TRUE(NasLinhas(c.linha)) << linhas_;
    EXPECT_TRUE(NasLinhas("atualização recusada;")) << linhas_;
  }
}

TEST_F(VerificacaoAssinaturaTest, TheSignatureMustNameThisFileAndItsBytes) {
  struct Case {
    const char* nome;
    std::function<void()> prepara;
    std::string linha;
  } cases[] = {
      {"no signature", [&] { fs::remove(Arquivo() + ".sig"); },
       "-Assinatura ausente = " + Arquivo() + ".sig;"},
      {"the signature is a link",
       [&] {
         fs::rename(Arquivo() + ".sig", install_.Root() + "a.sig");
         fs::create_symlink(install_.Root() + "a.sig", Arquivo() + ".sig");
       },
       "-Assinatura inválida = " + Arquivo() + ".sig (é um link simbólico);"},
      {"not a signature", [&] { WriteFileBytes(Arquivo() + ".sig", "<html>404</html>"); },
       "-Assinatura inválida = " + Arquivo() + ".sig (última linha sem fim de linha);"},
      {"another file's", [&] { AssinaArquivo(Arquivo(), "2.0.0.0", "Outro.zip"); },
       "-Assinatura de outro arquivo = Outro.zip, esperado Zemor.zip;"},
      {"the bytes changed", [&] { WriteFileBytes(Arquivo(), "conteúdo alterado"); },
       "-Conteúdo do arquivo difere do assinado = " + Arquivo() + ";"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nome);
    fs::remove(install_.Root() + "a.sig");
    WriteFileBytes(Arquivo(), "conteúdo do pacote");
    fs::remove(Arquivo() + ".sig");
    AssinaArquivo(Arquivo(), "2.0.0.0");
    c.prepara();
    EXPECT_FALSE(Confere());
    EXPECT_TRUE(NasLinhas(c.linha)) << linhas_;
  }
  // The name is compared in any case, as the suite's file names are.
  AssinaArquivo(Arquivo(), "2.0.0.0", "ZEMOR.ZIP");
  EXPECT_TRUE(Confere()) << linhas_;
}

// What a maker publishes with scripts/sign is what the host accepts.
TEST_F(VerificacaoAssinaturaTest, TheSignScriptsKeysAndSignaturesAreAccepted) {
  testing::TempDir chaves;
  const std::string script = std::string(VELKOR_SOURCE_DIR) + "/scripts/sign";
  ASSERT_EQ(testing::RunShell(script + " keygen '" + chaves.Path() + "' >/dev/null"), 0);
  EXPECT_EQ(fs::status(chaves / "velkor.key").permissions(), fs::perms(0600));
  fs::remove_all(Chaves());
  testing::InstalaChaveDeTeste(install_.ExecDir(), {"", ReadFileBytes(chaves / "velkor.pub")});
  fs::remove(Arquivo() + ".sig");
  ASSERT_EQ(testing::RunShell(script + " '" + Arquivo() + "' --key '" + chaves.Path() +
                              "velkor.key' --version 2.0.0.1 >/dev/null"),
            0);
  EXPECT_TRUE(Confere()) << linhas_;
  EXPECT_TRUE(NasLinhas("-Assinatura conferida = Zemor.zip 2.0.0.1;"));
  // Refused arguments write nothing.
  fs::remove(Arquivo() + ".sig");
  for (const std::string& argumentos :
       {"--key '" + chaves.Path() + "velkor.key' --version 1.2.3.4.5",
        "--key '" + chaves.Path() + "velkor.key' --version 1.70000",
        "--key '" + chaves.Path() + "velkor.key' --version 1 --name ../x.zip",
        std::string("--version 1.0")})
    EXPECT_NE(testing::RunShell(script + " '" + Arquivo() + "' " + argumentos + " 2>/dev/null"), 0)
        << argumentos;
  EXPECT_FALSE(fs::exists(Arquivo() + ".sig"));
}

}  // namespace
}  // namespace velkor
