// The DANFE read back the way its readers see it: the text of each page (pdftotext) and
// the barcode decoded from the page rendered at 150 dpi (pdftoppm, zbarimg), on the real
// NF-e of the recorded distribution reply and on documents built from one of them.

#include "fiscal/danfe.h"

#include <gtest/gtest.h>

#include <string>

#include "fiscal/distribuicao_dfe.h"
#include "fiscal/formatos_nota.h"
#include "support/nfe_amostras.h"
#include "support/temp_dir.h"

namespace velkor {
namespace {

using testing::ReadFileBytes;
using testing::RunShell;

// Extracts only page `pagina` (`-f n -l n`) and expects pdftotext to exit 0. Every call writes the
// same `saida` file, so each page's text is read before the next page overwrites it.
std::string TextoDaPagina(const std::string& pdf, int pagina, const std::string& saida) {
  const std::string n = std::to_string(pagina);
  EXPECT_EQ(
      RunShell("pdftotext -enc UTF-8 -f " + n + " -l " + n + " '" + pdf + "' '" + saida + "'"), 0);
  return ReadFileBytes(saida);
}

// Renders only page 1 at 150 dpi. pdftoppm names the image from the prefix "p" as p-1.png, which
// zbarimg then reads. `-Sdisable` turns every symbology off before Code 128 is enabled, and
// `--raw` prints the bare data, so the output is just the encoded key.
std::string CodigoDaPrimeiraPagina(const testing::TempDir& dir, const std::string& pdf) {
  const std::string comando = "pdftoppm -r 150 -f 1 -l 1 -png '" + pdf + "' '" + (dir / "p") +
                              "' && zbarimg --quiet --raw -Sdisable -Scode128.enable '" +
                              (dir / "p-1.png") + "' > '" + (dir / "codigo.txt") + "'";
  EXPECT_EQ(RunShell(comando), 0) << comando;
  std::string lido = ReadFileBytes(dir / "codigo.txt");
  while (!lido.empty() && lido.back() == '\n') lido.pop_back();
  return lido;
}

// If parsing fails, the EXPECT reports `erro` but the test goes on with whatever `nota` holds.
NotaFiscal NotaGravada() {
  NotaFiscal nota;
  std::string erro;
  EXPECT_TRUE(LeNotaFiscal(
      ReadFileBytes(testing::AmostraNFe("docZip_NSU000000000016223_procNFe_v4.00.xml")), nota,
      erro))
      << erro;
  return nota;
}

TEST(Danfe, TheRecordedNFePrintWithTheirKeyNamesTotalsAndProducts) {
  const RetornoDistribuicao retorno = LeRetornoDistribuicao(testing::RespostaSoapDistribuicao(
      ReadFileBytes(testing::AmostraNFe("retDistDFeInt_138_distNSU.xml"))));
  int impressas = 0;
  for (const DocumentoDistribuido& d : retorno.documentos) {
    if (d.tipo != "procNFe") continue;
    SCOPED_TRACE(d.NSU);
    testing::TempDir dir;
    NotaFiscal nota;
    std::string erro;
    ASSERT_TRUE(LeNotaFiscal(d.xml, nota, erro)) << erro;
    // `{}` gives default options. The returned sheet count drives the page loop below.
    const int folhas = GeraDanfe(nota, {}, dir / "danfe.pdf");
    ASSERT_GE(folhas, 1);
    std::string texto;
    for (int f = 1; f <= folhas; ++f) {
      const std::string pagina = TextoDaPagina(dir / "danfe.pdf", f, dir / "pagina.txt");
      // Each page must number itself against the total. For example, page 2 of 3 must contain
      // "FOLHA 2/3".
      EXPECT_NE(pagina.find("FOLHA " + std::to_string(f) + "/" + std::to_string(folhas)),
                std::string::npos);
      texto += pagina;
    }
    // Names are matched on their first 20 characters only, so a name that is cut or wrapped after
    // that still matches.
    for (const std::string& trecho :
         {ChaveEmGrupos(nota.chave), nota.emitente.xNome.substr(0, 20),
          nota.destinatario.xNome.substr(0, 20), NumeroBrasileiro(nota.vNF, 2), nota.nProt})
      EXPECT_NE(texto.find(trecho), std::string::npos) << trecho;
    for (const ItemNota& item : nota.itens) {
      EXPECT_NE(texto.find(item.cProd), std::string::npos) << item.cProd;
      // Only the first word of the description is searched, because later words may wrap onto
      // other lines. With no space, `find` gives npos and `substr` takes the whole description.
      EXPECT_NE(texto.find(item.xProd.substr(0, item.xProd.find(' '))), std::string::npos)
          << item.xProd;
    }
    // The barcode is decoded for the first three printed notes only, which keeps the rendering
    // work bounded.
    if (++impressas <= 3) {
      EXPECT_EQ(CodigoDaPrimeiraPagina(dir, dir / "danfe.pdf"), nota.chave);
    }
  }
  // The recorded reply must yield exactly 19 procNFe documents, so a parsing change that drops or
  // adds documents fails here.
  EXPECT_EQ(impressas, 19);
}

TEST(Danfe, ManyItemsAndLongAdditionalDataGoOnOverTheNextPages) {
  NotaFiscal nota = NotaGravada();
  const std::vector<ItemNota> originais = nota.itens;
  nota.itens.clear();
  // The 300 items cycle through the recorded items and get unique codes P1000 to P1299. Items 7,
  // 57, …, 257 (six in all) get a description of more than 470 characters.
  for (int i = 0; i < 300; ++i) {
    ItemNota item = originais[i % originais.size()];
    item.cProd = "P" + std::to_string(1000 + i);
    if (i % 50 == 7)
      item.xProd = std::string(60, 'X') + " DESCRIÇÃO LONGA " + std::string(400, 'Y');
    nota.itens.push_back(item);
  }
  nota.infCpl = "";
  // 250 numbered sentences make an additional-data block too long for one sheet, forcing the
  // "CONTINUAÇÃO" section.
  for (int i = 0; i < 250; ++i)
    nota.infCpl += "Informação complementar número " + std::to_string(i) + ". ";
  // tpAmb "2" must stamp "SEM VALOR FISCAL" on every sheet, which the page loop checks.
  nota.tpAmb = "2";
  testing::TempDir dir;
  OpcoesDanfe opcoes;
  opcoes.sistema = "Velkor - sistema de gestão";
  const int folhas = GeraDanfe(nota, opcoes, dir / "danfe.pdf");
  ASSERT_GT(folhas, 3);
  std::string texto;
  for (int f = 1; f <= folhas; ++f) {
    const std::string pagina = TextoDaPagina(dir / "danfe.pdf", f, dir / "pagina.txt");
    EXPECT_NE(pagina.find("FOLHA " + std::to_string(f) + "/" + std::to_string(folhas)),
              std::string::npos)
        << f;
    EXPECT_NE(pagina.find("SEM VALOR FISCAL"), std::string::npos) << f;
    EXPECT_NE(pagina.find(ChaveEmGrupos(nota.chave)), std::string::npos) << "header on page " << f;
    texto += pagina;
  }
  for (int i = 0; i < 300; ++i)
    EXPECT_NE(texto.find("P" + std::to_string(1000 + i)), std::string::npos) << i;
  // The last sentence (its words may wrap apart).
  EXPECT_NE(texto.find("249."), std::string::npos) << "the additional data's end";
  EXPECT_NE(texto.find("DADOS ADICIONAIS (CONTINUAÇÃO)"), std::string::npos);
}

TEST(Danfe, ADocumentWithoutProtocolOrRecipientStillPrintsAndSaysSo) {
  NotaFiscal nota = NotaGravada();
  nota.nProt.clear();
  nota.destinatario = {};
  testing::TempDir dir;
  // With no recipient and no protocol, the recorded note still fits on one sheet.
  ASSERT_EQ(GeraDanfe(nota, {}, dir / "danfe.pdf"), 1);
  const std::string texto = TextoDaPagina(dir / "danfe.pdf", 1, dir / "pagina.txt");
  EXPECT_NE(texto.find("NF-e SEM PROTOCOLO DE AUTORIZAÇÃO"), std::string::npos);
  EXPECT_NE(texto.find("SEM AUTORIZAÇÃO DE USO"), std::string::npos);
  // Writing into a folder that does not exist must throw rather than return a sheet count.
  EXPECT_THROW(GeraDanfe(nota, {}, dir / "nao-existe/danfe.pdf"), std::runtime_error);
}

}  // namespace
}  // namespace velkor
