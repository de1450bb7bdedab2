// The PDF drawing layer of the printouts: Portuguese text read back from the PDF as it was
// written, long texts wrapped within their width, and a PDF that cannot be saved leaving
// nothing behind.

#include "fiscal/documento_pdf.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "support/temp_dir.h"

namespace velkor {
namespace {

using testing::ReadFileBytes;
using testing::RunShell;

// Each phrase goes into the PDF and comes back through pdftotext in UTF-8, so it must match byte
// for byte, accents included.
TEST(DocumentoPdf, PortugueseTextIsReadBackAsWritten) {
  testing::TempDir dir;
  DocumentoPdf pdf;
  pdf.NovaPagina(595, 842);
  pdf.Texto(40, 800, 10, "AÇÚCAR CRISTAL - Indústria de Laticínios São João Ltda", true);
  pdf.TextoADireita(555, 780, 8, "Valor total: R$ 2.631,44");
  pdf.Caixa(40, 700, 515, 60, "NATUREZA DA OPERAÇÃO");
  // The emoji lies outside the WinAnsi set, and the expectation below is that it reads back as a
  // single question mark while the words around it survive.
  pdf.Texto(44, 710, 9, "Emoji fora do WinAnsi: 😀 fim");
  pdf.Salva(dir / "texto.pdf");
  ASSERT_EQ(
      RunShell("pdftotext -enc UTF-8 '" + (dir / "texto.pdf") + "' '" + (dir / "texto.txt") + "'"),
      0);
  const std::string lido = ReadFileBytes(dir / "texto.txt");
  for (const char* trecho :
       {"AÇÚCAR CRISTAL - Indústria de Laticínios São João Ltda", "Valor total: R$ 2.631,44",
        "NATUREZA DA OPERAÇÃO", "Emoji fora do WinAnsi: ? fim"})
    EXPECT_NE(lido.find(trecho), std::string::npos) << trecho << "\n" << lido;
}

// Each case checks three things: the number of lines, that no line is wider than the given width
// at size 7, and that joining the lines loses or adds nothing but blanks.
TEST(DocumentoPdf, LongTextsWrapWithinTheirWidth) {
  DocumentoPdf pdf;
  pdf.NovaPagina(595, 842);
  struct Case {
    const char* nome;
    std::string texto;
    float largura;
    std::size_t linhas;  // 0: more than one, any number
  } cases[] = {
      {"short", "MUSS.BUFALA MANTA ORGANICA", 300, 1},
      {"words",
       "QUEIJO MUSSARELA DE BUFALA ORGANICA FATIADO EMBALAGEM A VACUO 150G LOTE 22 VAL 30 DIAS",
       120, 0},
      {"a word wider than the line", std::string(200, '9'), 100, 0},
      {"accents kept whole", "ÇÇÇÇÇÇÇÇÇÇÇÇÇÇÇÇÇÇÇÇÇÇÇÇÇÇÇÇÇÇÇÇÇÇÇÇÇÇÇÇ", 50, 0},
      {"line breaks kept", "primeira\nsegunda", 300, 2},
      {"empty", "", 100, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nome);
    // Size 7 is also the size passed to Largura below, so each line is measured at the size it was
    // wrapped for.
    const auto linhas = pdf.QuebraLinhas(c.texto, c.largura, 7);
    if (c.linhas)
      EXPECT_EQ(linhas.size(), c.linhas);
    else
      EXPECT_GT(linhas.size(), 1u);
    std::string junto;
    for (const std::string& linha : linhas) {
      EXPECT_LE(pdf.Largura(linha, 7), c.largura) << linha;
      junto += linha;
    }
    // Blanks and line breaks are dropped from both sides, because a wrap may swallow the blank it
    // breaks at and a '\n' becomes a line of its own: for "primeira\nsegunda" both sides become
    // "primeirasegunda".
    std::string semEspacos = c.texto;
    std::erase_if(semEspacos, [](char ch) { return ch == ' ' || ch == '\n'; });
    std::erase_if(junto, [](char ch) { return ch == ' '; });
    EXPECT_EQ(junto, semEspacos) << "nothing lost or added";
  }
}

// A failed save must throw and leave the directory empty, and the same object must still save
// afterwards.
TEST(DocumentoPdf, APdfThatCannotBeSavedLeavesNothing) {
  testing::TempDir dir;
  DocumentoPdf pdf;
  pdf.NovaPagina(595, 842);
  pdf.Texto(40, 800, 10, "teste");
  EXPECT_THROW(pdf.Salva(dir / "nao-existe/danfe.pdf"), std::runtime_error);
  // No partial or temporary file may remain after the failure.
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
  pdf.Salva(dir / "danfe.pdf");
  std::size_t arquivos = 0;
  // Counting every entry shows that the successful save also left nothing beside the PDF.
  for (const auto& e : std::filesystem::directory_iterator(dir.Path())) {
    ++arquivos;
    EXPECT_EQ(e.path().filename(), "danfe.pdf");
  }
  EXPECT_EQ(arquivos, 1u);
  // Every PDF file begins with the "%PDF-" header.
  EXPECT_EQ(ReadFileBytes(dir / "danfe.pdf").substr(0, 5), "%PDF-");
}

}  // namespace
}  // namespace velkor
