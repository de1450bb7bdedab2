/*
 * Tests the record of verification verdicts: RegistraVerificacao writes one verdict per archive,
 * VerificacoesRegistradas reads them back newest first, and IdentificaArquivo with MesmoArquivo
 * ties a verdict to the file as it was, so a new file written under the same name no longer
 * matches.
 */
#include "backup/registro_verificacao.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace velkor {
namespace {

namespace fs = std::filesystem;
using testing::TempInstallation;
using testing::WriteFileBytes;

// The verdicts of `backup verify` as `doctor` reads them back.
TEST(RegistroVerificacao, OneVerdictPerArchiveNewestFirst) {
  TempInstallation installation;
  const std::string a = installation.Root() + "segunda-feira.zip";
  const std::string b = installation.Root() + "terca-feira.zip";
  WriteFileBytes(a, "arquivo a");
  WriteFileBytes(b, "arquivo b");
  fs::create_symlink(a, installation.Root() + "atalho.zip");

  RegistraVerificacao(a, true, "DADOS.FBK: restored, opens, 3 tables, 9 rows");
  RegistraVerificacao(b, true, "");
  // Through a link: the archive it leads to.
  RegistraVerificacao(installation.Root() + "atalho.zip", false, "DADOS.FBK: not restored");

  const std::vector<VerificacaoRegistrada> registros = VerificacoesRegistradas();
  // Three writes name only two archives: the verdict through the link replaces the first one for a
  // and makes a the newest.
  ASSERT_EQ(registros.size(), 2u);
  EXPECT_EQ(registros[0].arquivo, a);
  EXPECT_FALSE(registros[0].ok);
  EXPECT_EQ(registros[0].resumo, "DADOS.FBK: not restored");
  EXPECT_EQ(registros[1].arquivo, b);
  EXPECT_TRUE(registros[1].ok);
  EXPECT_TRUE(registros[0].MesmoArquivo(IdentificaArquivo(a)));
  struct stat info {};
  ASSERT_EQ(::stat(CaminhoRegistroVerificacoes().c_str(), &info), 0);
  // The record file allows only its owner to read and write it.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // A later archive written under the proven name is another archive.
  WriteFileBytes(a, "o arquivo da semana seguinte");
  EXPECT_FALSE(registros[0].MesmoArquivo(IdentificaArquivo(a)));
}

TEST(RegistroVerificacao, ADamagedRecordProvesNothingAndIsWrittenAnew) {
  TempInstallation installation;
  const std::string a = installation.Root() + "a.zip";
  WriteFileBytes(a, "arquivo");
  // A wrongly typed field, a document cut short and a top-level array each read back as no
  // verdicts.
  for (const char* damaged : {"{\"archives\": [{\"path\": 3}]}", "{\"archives\": ", "[]"}) {
    SCOPED_TRACE(damaged);
    WriteFileBytes(CaminhoRegistroVerificacoes(), damaged);
    EXPECT_TRUE(VerificacoesRegistradas().empty());
  }
  // Writing over a damaged record starts a new one holding only this verdict.
  RegistraVerificacao(a, true, "");
  ASSERT_EQ(VerificacoesRegistradas().size(), 1u);
}

}  // namespace
}  // namespace velkor
