// The barcodes drawn into a real PDF decode to what they carry, read the way a scanner
// would: the page rendered at 150 dpi (pdftoppm) and decoded (zbarimg).

#include "fiscal/impressao/codigo_barras.h"

#include <gtest/gtest.h>
#include <hpdf.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace velkor {
namespace {

using testing::ReadFileBytes;
using testing::RunShell;

struct ApagaPdf {
  void operator()(HPDF_Doc pdf) const { HPDF_Free(pdf); }
};

// Every symbol zbarimg finds on the page rendered at 150 dpi, one text each, sorted.
std::vector<std::string> Decodifica(const testing::TempDir& dir, const std::string& pdf) {
  const std::string comando = "pdftoppm -r 150 -png '" + pdf + "' '" + (dir / "pagina") +
                              "' && zbarimg --quiet --raw '" + (dir / "pagina-1.png") + "' > '" +
                              (dir / "lidos.txt") + "'";
  EXPECT_EQ(RunShell(comando), 0) << comando;
  std::vector<std::string> lidos;
  std::istringstream linhas(ReadFileBytes(dir / "lidos.txt"));
  for (std::string linha; std::getline(linhas, linha);)
    if (!linha.empty()) lidos.push_back(linha);
  std::sort(lidos.begin(), lidos.end());
  return lidos;
}

TEST(CodigoBarras, TheKeysAndTheQrCodeDecodeToWhatTheyCarry) {
  const std::string chave = "35200800278345000101550010000225861471322227";
  // The alphanumeric CNPJ of the tax reform puts letters in keys: set B there.
  const std::string alfanumerica = "3520081AB2C3D4000195550010000225861471322227";
  const std::string qrCode =
      "https://www.homologacao.nfce.fazenda.sp.gov.br/qrcode?p="
      "35200800278345000101650010000225861471322227|2|2|1|3F6A0B9C2D1E4F5A6B7C8D9E0F1A2B3C4D5E6F70";
  testing::TempDir dir;
  std::unique_ptr<HPDF_Doc_Rec, ApagaPdf> pdf(HPDF_New(nullptr, nullptr));
  ASSERT_TRUE(pdf);
  HPDF_Page pagina = HPDF_AddPage(pdf.get());
  HPDF_Page_SetSize(pagina, HPDF_PAGE_SIZE_A4, HPDF_PAGE_PORTRAIT);
  DesenhaCode128(pagina, chave, {60, 700, 300, 40});
  DesenhaCode128(pagina, alfanumerica, {60, 560, 320, 40});
  DesenhaQrCode(pagina, qrCode, 60, 300, 72);  // 25.4 mm
  ASSERT_EQ(HPDF_SaveToFile(pdf.get(), (dir / "codigos.pdf").c_str()), HPDF_OK);

  std::vector<std::string> esperados = {chave, alfanumerica, qrCode};
  std::sort(esperados.begin(), esperados.end());
  EXPECT_EQ(Decodifica(dir, dir / "codigos.pdf"), esperados);
}

TEST(CodigoBarras, TextThatCannotBeEncodedRaises) {
  std::unique_ptr<HPDF_Doc_Rec, ApagaPdf> pdf(HPDF_New(nullptr, nullptr));
  HPDF_Page pagina = HPDF_AddPage(pdf.get());
  EXPECT_THROW(DesenhaCode128(pagina, "", {0, 0, 100, 20}), std::runtime_error);
  EXPECT_THROW(DesenhaQrCode(pagina, std::string(8000, '9'), 0, 0, 72), std::runtime_error);
}

}  // namespace
}  // namespace velkor
