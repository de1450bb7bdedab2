// The printout settings read from a demo installation's database (SYSTEM_CONFIG_NFE, the
// issuer's logo in EMITENTES) and the PDF of an XML file printed with them.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/files.h"
#include "common/folders.h"
#include "common/utf8.h"
#include "fiscal/data_operacao.h"
#include "session/parametro.h"
#include "support/imagem_bmp.h"
#include "support/nfce_amostra.h"
#include "support/nfe_amostras.h"
#include "support/scoped_env.h"
#include "support/test_installation.h"
#include "support/todays_log.h"

namespace velkor {
namespace {

namespace fs = std::filesystem;
using testing::ReadFileBytes;
using testing::RunShell;
using testing::WriteFileBytes;

class DataOperacaoDanfeTest : public ::testing::Test {
 protected:
  // Every test needs a started session: the configuration and the printouts below read the
  // installation's database through it.
  void SetUp() override { ASSERT_TRUE(install_.Session().SessionStart()); }

  void Logo(const std::string& bytes) {
    // Writes the raw bytes into the issuer's LOGO_NFE column, so a test can plant any content,
    // valid or not, before calling Configura().
    install_.Dados().Execute("UPDATE EMITENTES SET LOGO_NFE = ? WHERE ID_PESSOA = 1",
                             {Variant(Bytes{bytes})});
  }
  bool Configura() {
    // The && means ConfiguraDANFe runs only after ConfiguraNFe succeeds, and the printout options
    // are read only after both.
    return modulo_.ConfiguraNFe(0, TDataOperacao::kNFeEmitida) && modulo_.ConfiguraDANFe();
  }
  std::string XmlNaPasta(const std::string& nome) {
    const std::string xml = install_.Root() + nome;
    // The name may carry subfolders such as "Notas/", and they have to exist before the sample can
    // be written there.
    fs::create_directories(fs::path(xml).parent_path());
    // Copies the same sample NFe each time, overwriting any file already at that name.
    WriteFileBytes(
        xml, ReadFileBytes(testing::AmostraNFe("docZip_NSU000000000016223_procNFe_v4.00.xml")));
    return xml;
  }
  int Imagens(const std::string& pdf) {
    // pdfimages -list prints two header lines, which tail skips, then one line per image; the
    // result is 1 only when the PDF holds exactly one image, so 0 covers both none and several.
    return RunShell("test \"$(pdfimages -list '" + pdf + "' | tail -n +3 | wc -l)\" = 1") == 0 ? 1
                                                                                               : 0;
  }

  // Declared first because it is constructed first: homeEnv_ and modulo_ use its Root() and
  // Session().
  testing::TestInstallation install_{true};
  // HOME is pointed at a folder inside the test installation.
  testing::ScopedEnv homeEnv_{"HOME", install_.Root() + "home"};
  TDataOperacao modulo_{install_.Session()};
};

TEST_F(DataOperacaoDanfeTest, StoredSettingsAndTheLogoReachThePrintout) {
  install_.Dados().Execute(
      "UPDATE SYSTEM_CONFIG_NFE SET DANFE_MARG_ESQUERDA = 10, DANFE_MARG_SUPERIOR = 7.5, "
      "DANFE_MARG_DIREITA = 500, DANFE_POS_CANHOTO = 1, DANFE_MARCADAGUA = 'CÓPIA', "
      "DANFE_ESPESSURA_BORDA = 2, DANFE_EXIB_FATURA = 0, DANFE_TIPO = 2, "
      "DANFE_TRIB_TIPO = 1, DANFE_TRIB_PERCENT = 12.5, DANFE_CHAVE_TRIB = 'IBPT' "
      "WHERE ID_CONFIGNFE = 1");
  // The same 90 x 45 bitmap is compared byte for byte with the file the configuration writes out.
  Logo(testing::BmpDeTeste(90, 45));
  ASSERT_TRUE(Configura());
  const OpcoesDanfe& o = modulo_.OpcoesDeImpressao().danfe;
  // 10 mm * 72 / 25.4 = 28.35 points.
  EXPECT_NEAR(o.margemEsquerda, 28.35, 0.01);  // mm to points
  // 7.5 mm * 72 / 25.4 = 21.26 points.
  EXPECT_NEAR(o.margemSuperior, 21.26, 0.01);
  // The stored 500 is capped at 50 mm: 50 * 72 / 25.4 = 141.73 points.
  EXPECT_NEAR(o.margemDireita, 141.73, 0.01);  // 50 mm at most
  EXPECT_TRUE(o.canhotoNoRodape);
  EXPECT_EQ(o.marcaDagua, "CÓPIA");
  // The stored thickness of 2 comes out as 1.
  EXPECT_FLOAT_EQ(o.espessuraBorda, 1);
  EXPECT_FALSE(o.exibeFatura);
  EXPECT_EQ(o.tipo, 2);
  EXPECT_EQ(o.tributosTipo, 1);
  EXPECT_DOUBLE_EQ(o.tributosPercentual, 12.5);
  EXPECT_EQ(o.sistema, "Velkor - Sulvano");
  // The logo from EMITENTES is written to a file under a Logo folder, and the option holds that
  // file's path.
  EXPECT_TRUE(EndsWith(o.logo, "/Logo/LogoDANFe.bmp")) << o.logo;
  EXPECT_EQ(ReadFileBytes(o.logo), testing::BmpDeTeste(90, 45));

  const std::string xml = XmlNaPasta("Notas/35200800278345000101550010000225861471322227-nfe.xml");
  const std::string pdf = modulo_.ArquivoXMLToArquivoPDF(xml, "");
  // With an empty second argument, the PDF goes next to the XML under the same name, with .pdf in
  // place of .xml.
  EXPECT_EQ(pdf, install_.Root() + "Notas/35200800278345000101550010000225861471322227-nfe.pdf");
  // The logo is the only image in the printout.
  EXPECT_EQ(Imagens(pdf), 1);
}

TEST_F(DataOperacaoDanfeTest, ABrokenLogoIsLoggedAndThePrintoutGoesWithoutIt) {
  Logo("não é uma imagem");
  ASSERT_TRUE(Configura());
  // A logo that cannot be decoded leaves the option empty instead of failing the configuration.
  EXPECT_EQ(modulo_.OpcoesDeImpressao().danfe.logo, "");
  EXPECT_NE(testing::LogDoDia().find("; DANFE impresso sem logotipo"), std::string::npos);
  const std::string pdf = modulo_.ArquivoXMLToArquivoPDF(XmlNaPasta("nota.xml"), "");
  ASSERT_FALSE(pdf.empty());
  EXPECT_EQ(Imagens(pdf), 0);
}

TEST_F(DataOperacaoDanfeTest, LogosOfOtherFormatsOrHugeSizesAreRefusedAndThePrintoutGoesOn) {
  // BMP headers hold the width at byte 18 and the height at byte 22, so the 8 bytes replaced cover
  // both fields while the pixel data stays that of a 4 x 4 image.
  std::string enorme = testing::BmpDeTeste(4, 4);
  enorme.replace(18, 8, std::string("\xa0\x86\x01\x00\xa0\x86\x01\x00", 8));  // 100000 x 100000
  const struct {
    const char* nome;
    std::string bytes;
  } cases[] = {
      {"GIF", testing::GifDeTeste()},
      {"PSD", testing::PsdDeTeste()},
      {"HDR", testing::HdrDeTeste()},
      {"a BMP declaring 100000 x 100000 pixels", enorme},
      {"garbage behind PNG's signature", "\x89PNG\r\n\x1a\n" + std::string(100, '\x7f')},
  };
  // One XML serves every case, since only the logo changes between them.
  const std::string xml = XmlNaPasta("nota.xml");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nome);
    // The log search starts at the log's size before this case, so a line written by an earlier
    // case does not count.
    const std::size_t linhas = testing::LogDoDia().size();
    Logo(c.bytes);
    // Configuring again after each Logo() call is what makes the new bytes get read.
    ASSERT_TRUE(Configura());
    EXPECT_EQ(modulo_.OpcoesDeImpressao().danfe.logo, "");
    EXPECT_NE(testing::LogDoDia().find("; DANFE impresso sem logotipo", linhas), std::string::npos);
    const std::string pdf = modulo_.ArquivoXMLToArquivoPDF(xml, "");
    ASSERT_FALSE(pdf.empty());
    EXPECT_EQ(Imagens(pdf), 0);
  }
}

TEST_F(DataOperacaoDanfeTest, WhatCannotBePrintedGivesAnEmptyNameAndALogLine) {
  ASSERT_TRUE(Configura());
  const std::string xml = XmlNaPasta("nota.xml");
  WriteFileBytes(install_.Root() + "ruim.xml", "<nada/>");
  // A regular file, so that a path below it cannot become a folder.
  WriteFileBytes(install_.Root() + "arquivo", "");
  // An XML that cannot be printed returns an empty name, with the input's path logged between
  // parentheses.
  EXPECT_EQ(modulo_.ArquivoXMLToArquivoPDF(install_.Root() + "ruim.xml", ""), "");
  EXPECT_NE(testing::LogDoDia().find("-PDF não gerado (" + install_.Root() + "ruim.xml)"),
            std::string::npos);
  // A failed printout leaves no PDF behind.
  EXPECT_FALSE(fs::exists(install_.Root() + "ruim.pdf"));
  // The PDF's folder would be below a file.
  EXPECT_EQ(modulo_.ArquivoXMLToArquivoPDF(xml, install_.Root() + "arquivo/nota.pdf"), "");
  // After the path, the log line gives the reason for the failure.
  EXPECT_NE(testing::LogDoDia().find("-PDF não gerado (" + xml +
                                     "): Não foi possível criar a pasta do PDF"),
            std::string::npos);
}

TEST_F(DataOperacaoDanfeTest, AnNFCePrintsOnTheRollOfTheParameterWithItsLogo) {
  ASSERT_TRUE(install_.Session().Parametros().GravaParametro("NFCeDANFCeLarguraBobina", 58));
  ASSERT_TRUE(modulo_.ConfiguraNFCe(0));
  // The DANFCe logo is read from a file placed at this path before ConfiguraDANFCe runs, not from
  // the database.
  const std::string logo = PastaExecArquivos() +
                           NomeSeguroParaCaminho(modulo_.Configuracao().Emitente.Nome) +
                           "/Logo/LogoDANFCe.bmp";
  fs::create_directories(fs::path(logo).parent_path());
  WriteFileBytes(logo, testing::BmpDeTeste(200, 80));
  ASSERT_TRUE(modulo_.ConfiguraDANFCe());
  // The option holds the path of the file that was found.
  EXPECT_EQ(modulo_.OpcoesDeImpressao().danfce.logo, logo);

  const std::string xml = install_.Root() + "nfce.xml";
  WriteFileBytes(xml, testing::XmlDaAmostra({}));
  const std::string pdf = modulo_.ArquivoXMLToArquivoPDF(xml, "");
  ASSERT_EQ(pdf, install_.Root() + "nfce.pdf");
  EXPECT_EQ(Imagens(pdf), 1);
  // A 58 mm roll is 58 * 72 / 25.4 = 164.41 points wide, and the grep matches its first digits.
  EXPECT_EQ(RunShell("pdfinfo '" + pdf + "' | grep -q 'Page size: *164.4'"), 0) << "58 mm";
}

}  // namespace
}  // namespace velkor
