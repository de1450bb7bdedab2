// The PDF drawing layer of the printouts: Portuguese text read back from the PDF as it was
// written, long texts wrapped within their width, and a PDF that cannot be saved leaving
// nothing behind.

#include "fiscal/impressao/documento_pdf.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "support/temp_dir.h"

namespace velkor {
namespace {

using testing::ReadFileBytes;
using testing::RunShell;

// The text is drawn, extracted again with pdftotext and searched for, so accented letters have to
// survive the round trip.
TEST(DocumentoPdf, PortugueseTextIsReadBackAsWritten) {
  testing::TempDir dir;
  DocumentoPdf pdf;
  pdf.NovaPagina(595, 842);
  pdf.Texto(40, 800, 10, "AÇÚCAR CRISTAL - Indústria de Laticínios São João Ltda", true);
  pdf.TextoADireita(555, 780, 8, "Valor total: R$ 2.631,44");
  pdf.Caixa(40, 700, 515, 60, "NATUREZA DA OPERAÇÃO");
  // A character outside WinAnsi is expected back as '?', as the fourth expected piece below shows,
  // while the rest of the line is kept.
  pdf.Texto(44, 710, 9, "Emoji fora do WinAnsi: 😀 fim");
  pdf.Salva(dir / "texto.pdf");
  // A nonzero exit status from pdftotext would mean the saved PDF could not be read.
  ASSERT_EQ(
      RunShell("pdftotext -enc UTF-8 '" + (dir / "texto.pdf") + "' '" + (dir / "texto.txt") + "'"),
      0);
  const std::string lido = ReadFileBytes(dir / "texto.txt");
  for (const char* trecho :
       {"AÇÚCAR CRISTAL - Indústria de Laticínios São João Ltda", "Valor total: R$ 2.631,44",
        "NATUREZA DA OPERAÇÃO", "Emoji fora do WinAnsi: ? fim"})
    EXPECT_NE(lido.find(trecho), std::string::npos) << trecho << "\n" << lido;
}

TEST(DocumentoPdf, LongTextsWrapWithinTheirWidth) {
  DocumentoPdf pdf;
  pdf.NovaPagina(595, 842);
  struct Case {
    const char* nome;
    std::string texto;
    float largura;
    // For example, the "short" case must fit on 1 line, while the "words" case only needs more
    // than one.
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
    // Every case wraps at font size 7, the same size used to measure the lines below.
    const auto linhas = pdf.QuebraLinhas(c.texto, c.largura, 7);
    if (c.linhas)
      EXPECT_EQ(linhas.size(), c.linhas);
    else
      EXPECT_GT(linhas.size(), 1u);
    std::string junto;
    for (const std::string& linha : linhas) {
      // No line may be wider than the width it was wrapped to, including lines cut from inside one
      // word.
      EXPECT_LE(pdf.Largura(linha, 7), c.largura) << linha;
      junto += linha;
    }
    // Spaces and line breaks may be dropped at the breaks, so both sides are compared without
    // them; every other byte must appear once and in order.
    std::string semEspacos = c.texto;
    std::erase_if(semEspacos, [](char ch) { return ch == ' ' || ch == '\n'; });
    std::erase_if(junto, [](char ch) { return ch == ' '; });
    EXPECT_EQ(junto, semEspacos) << "nothing lost or added";
  }
}

TEST(DocumentoPdf, LongUnbrokenWordsWrapMeasuringEachCharacterOnce) {
  DocumentoPdf pdf;
  pdf.NovaPagina(595, 842);
  std::string acentos;
  // Each "Ç" is two bytes in UTF-8, so this text is 5,000 bytes long.
  for (int i = 0; i < 2500; ++i) acentos += "Ç";
  struct Case {
    const char* nome;
    std::string texto;
  } cases[] = {
      {"5,000 characters without a space", std::string(5000, 'W')},
      {"5,000 accented characters", acentos},
      {"words and long words mixed",
       "INÍCIO " + std::string(3000, 'x') + " meio " + std::string(2000, 'M') + " FIM"},
      {"a 1 MB text of short words",
       [] {
         // Each "palavra " adds 8 bytes, so 125,000 of them reach exactly 1,000,000 bytes.
         std::string t;
         while (t.size() < 1'000'000) t += "palavra ";
         return t;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nome);
    // BytesMedidos() only grows, so the cost of one case is the difference from its value before
    // the call.
    const std::size_t antes = pdf.BytesMedidos();
    const auto linhas = pdf.QuebraLinhas(c.texto, 150, 7);
    // Each word measured once, and each character of a word wider than the line once more.
    EXPECT_LE(pdf.BytesMedidos() - antes, 2 * c.texto.size() + 1);
    std::string junto;
    for (const std::string& linha : linhas) {
      EXPECT_LE(pdf.Largura(linha, 7), 150) << linha;
      junto += linha;
    }
    EXPECT_GT(linhas.size(), 10u);
    std::erase_if(junto, [](char ch) { return ch == ' '; });
    std::string semEspacos = c.texto;
    // These texts have no line breaks, so only spaces are removed.
    std::erase_if(semEspacos, [](char ch) { return ch == ' '; });
    EXPECT_EQ(junto, semEspacos) << "nothing lost or added";
  }
}

TEST(DocumentoPdf, ALinkPlantedAtThePdfsNamesIsNeverWrittenThrough) {
  testing::TempDir dir;
  testing::WriteFileBytes(dir / "alheio.txt", "não tocar");
  // At the final name and at the temporary name earlier versions used.
  for (const std::string& nome :
       {std::string("danfe.pdf"), "danfe.pdf.tmp-" + std::to_string(::getpid())})
    ASSERT_EQ(::symlink((dir / "alheio.txt").c_str(), (dir / nome).c_str()), 0);
  DocumentoPdf pdf;
  pdf.NovaPagina(595, 842);
  pdf.Texto(40, 800, 10, "teste");
  pdf.Salva(dir / "danfe.pdf");
  // Saving must not write through either link into the file they point at.
  EXPECT_EQ(ReadFileBytes(dir / "alheio.txt"), "não tocar");
  EXPECT_FALSE(std::filesystem::is_symlink(dir / "danfe.pdf")) << "the link is replaced";
  EXPECT_EQ(ReadFileBytes(dir / "danfe.pdf").substr(0, 5), "%PDF-");
  // The link at the pid-based name is left alone, so the temporary file Salva uses has some other
  // name.
  EXPECT_TRUE(std::filesystem::is_symlink(dir / ("danfe.pdf.tmp-" + std::to_string(::getpid()))));
  // The three entries are alheio.txt, the new danfe.pdf and the link left at the pid-based name.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 3)
      << "no temporary file left";
}

TEST(DocumentoPdf, APdfThatCannotBeSavedLeavesNothing) {
  testing::TempDir dir;
  DocumentoPdf pdf;
  pdf.NovaPagina(595, 842);
  pdf.Texto(40, 800, 10, "teste");
  // The folder does not exist, so Salva throws.
  EXPECT_THROW(pdf.Salva(dir / "nao-existe/danfe.pdf"), std::runtime_error);
  // The failed save left no temporary file behind.
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
  // The same document can still be saved after a failed attempt.
  pdf.Salva(dir / "danfe.pdf");
  std::size_t arquivos = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.Path())) {
    ++arquivos;
    EXPECT_EQ(e.path().filename(), "danfe.pdf");
  }
  EXPECT_EQ(arquivos, 1u);
  EXPECT_EQ(ReadFileBytes(dir / "danfe.pdf").substr(0, 5), "%PDF-");
}

}  // namespace
}  // namespace velkor
