// The DANFCE read back the way its readers see it: its text (pdftotext), where each word
// lies on the roll (pdftotext -bbox), and the QR code decoded from the page rendered at
// 150 dpi (pdftoppm, zbarimg), on NFC-e built as the tax authority returns them.

#include "fiscal/impressao/danfce.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "fiscal/impressao/formatos_nota.h"
#include "support/nfce_amostra.h"
#include "support/palavras_do_pdf.h"
#include "support/temp_dir.h"

namespace velkor {
namespace {

using testing::NfceAmostra;
using testing::ReadFileBytes;
using testing::RunShell;

// 72 points per inch over 25.4 mm per inch, about 2.8346: an 80 mm roll is about 226.77 points
// wide.
constexpr float kPontosPorMm = 72 / 25.4f;

// A parse failure is reported with the parser's message, and the partly filled note is still
// returned, so the checks that follow run on it.
NotaFiscal Le(const NfceAmostra& amostra) {
  NotaFiscal nota;
  std::string erro;
  EXPECT_TRUE(LeNotaFiscal(testing::XmlDaAmostra(amostra), nota, erro)) << erro;
  return nota;
}

// Every run of blanks and line breaks as one blank: wrapped lines read as one text.
std::string SemQuebras(const std::string& texto) {
  std::string saida;
  for (char c : texto) {
    const bool branco = c == ' ' || c == '\n' || c == '\t' || c == '\f' || c == '\r';
    // Leading blanks are dropped and each run collapses to one blank: "a \n\n b" becomes "a b". A
    // trailing blank may remain.
    if (!branco)
      saida += c;
    else if (!saida.empty() && saida.back() != ' ')
      saida += ' ';
  }
  return saida;
}

// Only spaces are removed. Line breaks are already spaces after SemQuebras, so an address split
// over lines joins back into one piece.
std::string SemBrancos(std::string texto) {
  std::erase(texto, ' ');
  return texto;
}

// With -raw, pdftotext keeps the order in which the text was drawn instead of rebuilding columns.
// SemQuebras then lets a wrapped phrase be found as one text.
std::string Texto(const testing::TempDir& dir, const std::string& pdf) {
  EXPECT_EQ(RunShell("pdftotext -raw -enc UTF-8 '" + pdf + "' '" + (dir / "texto.txt") + "'"), 0);
  return SemQuebras(ReadFileBytes(dir / "texto.txt"));
}

// One word's box as pdftotext -bbox reports it, in points, with y measured down from the page top.
// Only the fields these checks use are kept.
struct Palavra {
  float xMin, xMax, yMax;
  std::string texto;
};
struct PaginaLida {
  float largura, altura;
  std::vector<Palavra> palavras;
};

// Returns the number written as name="..." on the line, or -1 when the attribute is absent.
float Atributo(const std::string& linha, const std::string& nome) {
  const std::size_t p = linha.find(nome + "=\"");
  return p == std::string::npos ? -1 : std::strtof(linha.c_str() + p + nome.size() + 2, nullptr);
}

// The pages with the box of each word, from pdftotext's XHTML.
std::vector<PaginaLida> Paginas(const testing::TempDir& dir, const std::string& pdf) {
  EXPECT_EQ(RunShell("pdftotext -bbox -enc UTF-8 '" + pdf + "' '" + (dir / "caixas.html") + "'"),
            0);
  const std::string html = ReadFileBytes(dir / "caixas.html");
  std::vector<PaginaLida> paginas;
  std::size_t inicio = 0;
  for (std::size_t fim; (fim = html.find('\n', inicio)) != std::string::npos; inicio = fim + 1) {
    const std::string linha = html.substr(inicio, fim - inicio);
    // Each <page> line opens a new page with its size, and each <word> line is added to the last
    // page opened. Words before any page are ignored.
    if (linha.find("<page ") != std::string::npos) {
      paginas.push_back({Atributo(linha, "width"), Atributo(linha, "height"), {}});
    } else if (linha.find("<word ") != std::string::npos && !paginas.empty()) {
      // The word's text lies between the end of the opening tag and "</word>".
      const std::size_t a = linha.find('>') + 1;
      paginas.back().palavras.push_back({Atributo(linha, "xMin"), Atributo(linha, "xMax"),
                                         Atributo(linha, "yMax"),
                                         linha.substr(a, linha.find("</word>") - a)});
    }
  }
  return paginas;
}

// Every word inside the roll's printable width.
void PalavrasDentroDaBobina(const testing::TempDir& dir, const std::string& pdf,
                            const OpcoesDanfce& opcoes) {
  // The margin in points, with half a point of slack for rounding in pdftotext's boxes: a 2 mm
  // margin is about 5.67 points.
  const float margem = opcoes.margem_mm * kPontosPorMm, tolerancia = 0.5f;
  const std::vector<PaginaLida> paginas = Paginas(dir, pdf);
  ASSERT_FALSE(paginas.empty());
  for (const PaginaLida& pagina : paginas) {
    // The page must be exactly the roll's width, within 0.01 points.
    EXPECT_NEAR(pagina.largura, opcoes.largura_mm * kPontosPorMm, 0.01f);
    EXPECT_FALSE(pagina.palavras.empty());
    for (const Palavra& p : pagina.palavras) {
      EXPECT_LE(p.xMax, pagina.largura - margem + tolerancia) << p.texto;
      EXPECT_GE(p.xMin, margem - tolerancia) << p.texto;
    }
  }
}

// The QR code read from the page rendered at 150 dpi; empty when none decodes.
std::string QrCodeLido(const testing::TempDir& dir, const std::string& pdf, int pagina) {
  const std::string n = std::to_string(pagina);
  // Only the requested page is rendered. -singlefile names the image qr.png with no page suffix,
  // and zbarimg looks for QR codes alone.
  const std::string comando = "pdftoppm -r 150 -f " + n + " -l " + n + " -singlefile -png '" + pdf +
                              "' '" + (dir / "qr") + "' && zbarimg --quiet --raw " +
                              "-Sdisable -Sqrcode.enable '" + (dir / "qr.png") + "' > '" +
                              (dir / "qr.txt") + "'";
  // When either command exits non-zero, the result is an empty string, which is then compared with
  // the expected QR text.
  if (RunShell(comando) != 0) return "";
  std::string lido = ReadFileBytes(dir / "qr.txt");
  while (!lido.empty() && lido.back() == '\n') lido.pop_back();
  return lido;
}

// One printout to check: the roll width, the changes made to the default sample, and phrases that
// must or must not appear in the normalised text.
struct CasoDeTexto {
  const char* nome;
  float largura_mm;
  std::function<void(NfceAmostra&)> prepara;
  std::vector<std::string> presentes, ausentes;
};

// The first 120 bytes of a long accented description, shared by the long-description case and by
// DescricaoDoItem.
std::string DescricaoLonga() {
  std::string texto = "Cesta de Café da Manhã Completa com Pães Artesanais, Geleias Caseiras,";
  texto += " Frios Fatiados, Frutas da Estação e Suco de Laranja";
  return texto.substr(0, 120);
}

// For each case, the sample is changed, read, printed and read back: its phrases, the key in
// groups, each item's code and description, the consultation address, the margins and the QR code.
TEST(DanfceTexto, EachRollShowsTheIssuerItemsTotalsPaymentsKeyAndConsumer) {
  const std::vector<CasoDeTexto> casos = {
      {"80 mm, consumidor não identificado, homologação",
       80,
       [](NfceAmostra&) {},
       {"Padaria São João Ltda", "CNPJ: 11.222.333/0001-81 IE: 110042490114",
        "Rua Coronel Antônio Lúcio, 1500, Loja 2 - Vila Mariana - São Paulo/SP",
        "DANFE NFC-e - Documento Auxiliar da Nota Fiscal de Consumidor Eletrônica",
        "QTD. TOTAL DE ITENS 3", "VALOR TOTAL R$ 24,30", "VALOR A PAGAR R$ 24,30",
        "FORMA DE PAGAMENTO VALOR PAGO R$", "Dinheiro 24,30", "TROCO R$ 0,00",
        "Consulte pela Chave de Acesso em",
        "https://www.homologacao.nfce.fazenda.sp.gov.br/consulta", "CONSUMIDOR NÃO IDENTIFICADO",
        "NFC-e nº 1234 Série 1 10/12/2024 14:35:07", "Protocolo de autorização: 135240001234567",
        "Data de autorização: 10/12/2024 14:35:09",
        "EMITIDA EM AMBIENTE DE HOMOLOGAÇÃO - SEM VALOR FISCAL"},
       {"CONTINGÊNCIA", "SEM PROTOCOLO", "DESCONTOS", "CPF:"}},
      {"58 mm, consumidor com CPF, produção, vários pagamentos",
       58,
       [](NfceAmostra& a) {
         a.itens = testing::ItensDeAmostra(6);
         a.consumidor = true;
         a.tpAmb = "1";
         a.vDesc = "2.00";
         // The payments add up to 105.00. With 6.94 of change, they cover the 98.06 expected as
         // VALOR A PAGAR.
         a.pagamentos = {{"03", "50.00"}, {"17", "20.00"}, {"11", "15.00"}, {"01", "20.00"}};
         a.vTroco = "6.94";
         a.infCpl = "Volte sempre! Pedido 4471 - atendente Joana; troca somente com este cupom.";
       },
       {"CONSUMIDOR", "CPF: 123.456.789-09", "Maria Aparecida da Conceição",
        "Avenida Brigadeiro Faria Lima, 3477 - Itaim Bibi - São Paulo/SP - CEP 04538133",
        "DESCONTOS R$ 2,00", "VALOR A PAGAR R$ 98,06", "Cartão de Crédito 50,00", "PIX 20,00",
        "Vale Refeição 15,00", "Dinheiro 20,00", "TROCO R$ 6,94",
        "https://www.nfce.fazenda.sp.gov.br/consulta",
        "Volte sempre! Pedido 4471 - atendente Joana; troca somente com este cupom.",
        "Velkor - sistema de gestão"},
       {"HOMOLOGAÇÃO", "NÃO IDENTIFICADO", "SEM PROTOCOLO"}},
      {"80 mm, contingência sem protocolo",
       80,
       [](NfceAmostra& a) {
         // Contingency emission with no protocol: the warnings must appear and the authorisation
         // lines must not.
         a.tpEmis = "9";
         a.protocolo = false;
       },
       {"EMITIDA EM CONTINGÊNCIA", "NFC-e SEM PROTOCOLO DE AUTORIZAÇÃO"},
       {"Protocolo de autorização:", "Data de autorização:"}},
      {"58 mm, descrição de 120 caracteres e endereços longos",
       58,
       [](NfceAmostra& a) {
         a.itens[1].xProd = DescricaoLonga();
         a.xLgrEmitente =
             "Avenida Engenheiro Luís Carlos Berrini Continuação Extremamente Comprida da "
             "Marginal";
         a.consumidor = true;
         // These addresses are wider than the 58 mm roll. Their tails are expected as one phrase,
         // which only works because SemQuebras rejoins the wrapped lines.
         a.xLgrConsumidor = a.xLgrEmitente + " Sentido Interior Pista Local";
       },
       {DescricaoLonga(), "Continuação Extremamente Comprida da Marginal, 1500, Loja 2",
        "Sentido Interior Pista Local, 3477"},
       {}},
      {"80 mm, códigos de barras como códigos dos produtos",
       80,
       [](NfceAmostra& a) {
         // This case lists no phrases of its own. The codes are checked only through each item's
         // cProd, which is appended below.
         a.itens[0].cProd = "7891000100103";
         a.itens[1].cProd = "7894900011517";
         a.itens[2].cProd = "78912939";
       },
       {},
       {}},
  };
  for (const CasoDeTexto& caso : casos) {
    SCOPED_TRACE(caso.nome);
    NfceAmostra amostra;
    caso.prepara(amostra);
    const NotaFiscal nota = Le(amostra);
    testing::TempDir dir;
    // Width, a 2 mm margin and the system line printed at the foot, which the 58 mm case expects
    // to find.
    const OpcoesDanfce opcoes{caso.largura_mm, 2, "Velkor - sistema de gestão", ""};
    // The default sample fits on one page, so exactly one page must be reported.
    ASSERT_EQ(GeraDanfce(nota, opcoes, dir / "danfce.pdf"), 1);
    const std::string texto = Texto(dir, dir / "danfce.pdf");
    std::vector<std::string> presentes = caso.presentes;
    // The key as ChaveEmGrupos formats it, computed from the parsed note, so every case checks it.
    presentes.push_back(ChaveEmGrupos(nota.chave));
    for (const ItemNota& item : nota.itens) {
      presentes.push_back(item.cProd);
      presentes.push_back(item.xProd);
    }
    for (const std::string& trecho : presentes)
      EXPECT_NE(texto.find(trecho), std::string::npos) << trecho << "\nin: " << texto;
    for (const std::string& trecho : caso.ausentes)
      EXPECT_EQ(texto.find(trecho), std::string::npos) << trecho;
    // An address wider than the roll breaks after a slash.
    EXPECT_NE(SemBrancos(texto).find(nota.urlChave), std::string::npos) << nota.urlChave;
    // Runs the margin check on every page, including the rule that each page's width equals the
    // roll's.
    PalavrasDentroDaBobina(dir, dir / "danfce.pdf", opcoes);
    // The decoded QR code must equal the text the sample was built with.
    EXPECT_EQ(QrCodeLido(dir, dir / "danfce.pdf", 1), testing::QrCodeDaAmostra(amostra));
  }
}

// The page rendered at 150 dpi in shades of grey.
struct Imagem {
  // pontos holds one byte per pixel, row after row, so pixel (x, y) sits at y × largura + x.
  int largura = 0, altura = 0;
  std::string pontos;
  bool Escuro(int x, int y) const {
    // Grey values below 128 count as dark.
    return static_cast<unsigned char>(pontos[static_cast<std::size_t>(y) * largura + x]) < 128;
  }
};
// At 150 dpi one pixel is 0.48 points and about 0.169 mm.
constexpr float kPontosPorPixel = 72.0f / 150, kMmPorPixel = 25.4f / 150;

Imagem Renderiza(const testing::TempDir& dir, const std::string& pdf, int pagina) {
  const std::string n = std::to_string(pagina);
  // -gray writes a binary greyscale PGM, named cinza.pgm because of -singlefile.
  EXPECT_EQ(RunShell("pdftoppm -r 150 -gray -singlefile -f " + n + " -l " + n + " '" + pdf + "' '" +
                     (dir / "cinza") + "'"),
            0);
  const std::string pgm = ReadFileBytes(dir / "cinza.pgm");
  Imagem imagem;
  int maximo = 0;
  std::istringstream cabecalho(pgm);
  std::string tipo;
  // The PGM header holds the type, the width, the height and the largest grey value, separated by
  // blanks.
  cabecalho >> tipo >> imagem.largura >> imagem.altura >> maximo;
  EXPECT_EQ(tipo, "P5");
  // A single whitespace byte follows the largest grey value, so the pixels begin one byte past
  // where the stream stopped.
  const std::size_t inicio = static_cast<std::size_t>(cabecalho.tellg()) + 1;
  imagem.pontos = pgm.substr(inicio);
  // One byte per pixel is expected, which holds when the largest grey value is below 256.
  EXPECT_EQ(imagem.pontos.size(), static_cast<std::size_t>(imagem.largura) * imagem.altura);
  return imagem;
}

TEST(DanfceQrCode, IsASquareOfAtLeast25mmWithItsQuietZoneOnEveryRoll) {
  struct Caso {
    float largura_mm, lado_mm;
  };
  // The side expected for each roll width: 25 mm on 48, 25.375 on 58, 35 on 80 and 40 on 112.
  for (const Caso& caso : {Caso{48, 25}, Caso{58, 25.375f}, Caso{80, 35}, Caso{112, 40}}) {
    SCOPED_TRACE(caso.largura_mm);
    // Nothing after the QR code: it is what lies below the last line of text.
    const NfceAmostra amostra;
    testing::TempDir dir;
    // An empty system line leaves nothing after the QR code.
    ASSERT_EQ(GeraDanfce(Le(amostra), {caso.largura_mm, 2, "", ""}, dir / "danfce.pdf"), 1);
    EXPECT_EQ(QrCodeLido(dir, dir / "danfce.pdf", 1), testing::QrCodeDaAmostra(amostra));
    const std::vector<PaginaLida> paginas = Paginas(dir, dir / "danfce.pdf");
    ASSERT_EQ(paginas.size(), 1u);
    float baseDoTexto = 0;
    // yMax is a word's lower edge, measured from the top, so the largest value is the lowest edge
    // of any text.
    for (const Palavra& p : paginas[0].palavras) baseDoTexto = std::max(baseDoTexto, p.yMax);
    const Imagem imagem = Renderiza(dir, dir / "danfce.pdf", 1);
    // The edge becomes a pixel row, rounded up so no text pixel is counted: 500 points become
    // ceil(500 / 0.48) = 1042.
    const int topo = static_cast<int>(std::ceil(baseDoTexto / kPontosPorPixel));
    // The box of every dark pixel below the text. x1 stays -1 when there is none.
    int x0 = imagem.largura, y0 = imagem.altura, x1 = -1, y1 = -1;
    for (int y = topo; y < imagem.altura; ++y)
      for (int x = 0; x < imagem.largura; ++x)
        if (imagem.Escuro(x, y)) {
          x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
        }
    ASSERT_GE(x1, 0) << "no QR code below the text";
    // Pixel bounds are inclusive, hence the +1: 148 pixels is about 25.07 mm.
    const float largura = (x1 - x0 + 1) * kMmPorPixel, altura = (y1 - y0 + 1) * kMmPorPixel;
    EXPECT_GE(largura, 25);
    EXPECT_NEAR(largura, caso.lado_mm, 0.5f);
    // Height and width may differ by up to two pixels.
    EXPECT_NEAR(altura, largura, 2 * kMmPorPixel);
    // A module measured on the finder pattern in the corner, seven modules wide; the quiet
    // zone is four modules on each side.
    int finder = 0;
    while (imagem.Escuro(x0 + finder, y0 + 1)) ++finder;
    // The finder is measured one row inside the top edge along its dark run, so a run of 21 pixels
    // gives modules of 3 pixels.
    const float modulo = finder / 7.0f;
    EXPECT_GE(modulo, 2) << "modules of at least two pixels at 150 dpi";
    // The distances from the code to the left edge, to the right edge, to the text above and to
    // the page bottom, in pixels.
    for (int margem : {x0, imagem.largura - 1 - x1, y0 - topo, imagem.altura - 1 - y1})
      EXPECT_GE(margem, 4 * modulo);
  }
}

// Descriptions of 60 to 120 bytes, cut between characters.
std::string DescricaoDoItem(int i) {
  const std::string descricao = DescricaoLonga();
  // Lengths cycle from 60 to 120 as i goes from 0 to 60, and start again at 60 for i = 61.
  std::size_t tamanho = 60 + i % 61;
  // A byte of the form 10xxxxxx continues a UTF-8 character, so the cut moves forward until it
  // falls at a character's start.
  while (tamanho < descricao.size() &&
         (static_cast<unsigned char>(descricao[tamanho]) & 0xC0) == 0x80)
    ++tamanho;
  return descricao.substr(0, tamanho);
}

TEST(DanfcePaginas, TheRollGrowsWithItsItemsAndGoesOnOverPagesPastTheTallestOne) {
  struct Caso {
    const char* nome;
    float largura_mm;
    int itens;
    bool longos;
  };
  // The first case sets this and the second one reads it, so the order of the cases matters.
  float alturaDeUmItem = 0;
  for (const Caso& caso : {Caso{"um item", 80, 1, false}, Caso{"200 itens", 80, 200, false},
                           Caso{"600 itens longos", 58, 600, true}}) {
    SCOPED_TRACE(caso.nome);
    NfceAmostra amostra;
    amostra.itens = testing::ItensDeAmostra(caso.itens);
    if (caso.longos)
      for (int i = 0; i < caso.itens; ++i) amostra.itens[i].xProd = DescricaoDoItem(i);
    const NotaFiscal nota = Le(amostra);
    testing::TempDir dir;
    const int paginas = GeraDanfce(nota, {caso.largura_mm, 2, "", ""}, dir / "danfce.pdf");
    const std::vector<PaginaLida> lidas = Paginas(dir, dir / "danfce.pdf");
    ASSERT_EQ(lidas.size(), static_cast<std::size_t>(paginas));
    for (const PaginaLida& pagina : lidas) {
      EXPECT_NEAR(pagina.largura, caso.largura_mm * kPontosPorMm, 0.01f);
      // 14400 points, or 200 inches, is the largest page side PDF readers accept.
      EXPECT_LE(pagina.altura, 14400);
    }
    if (caso.itens == 1) alturaDeUmItem = lidas.at(0).altura;
    if (caso.itens == 200) {
      EXPECT_EQ(paginas, 1);
      // Each of the 199 extra items must add more than 6 points to the roll.
      EXPECT_GT(lidas[0].altura, alturaDeUmItem + 199 * 6);
    }
    if (caso.longos) {
      EXPECT_GE(paginas, 2);
    }
    const std::string texto = Texto(dir, dir / "danfce.pdf");
    for (const ItemNota& item : nota.itens)
      EXPECT_NE(texto.find(item.cProd + " " + item.xProd), std::string::npos) << item.cProd;
    EXPECT_NE(texto.find("QTD. TOTAL DE ITENS " + std::to_string(caso.itens)), std::string::npos);
    // The QR code is read from the last page, after every item.
    EXPECT_EQ(QrCodeLido(dir, dir / "danfce.pdf", paginas), testing::QrCodeDaAmostra(amostra));
  }
}

// On the narrowest roll, with every field at its longest, no word is drawn over another.
TEST(DanfcePaginas, NoWordIsDrawnOverAnotherOnTheNarrowestRoll) {
  NfceAmostra longa;
  const std::string w60(60, 'W');
  // The issuer's name and both addresses become 60 W each.
  longa.xNomeEmitente = longa.xLgrEmitente = longa.xLgrConsumidor = w60;
  longa.consumidor = true;
  longa.itens = {{w60, std::string(120, 'W'), "WWWWWW", "99999999999.9999", "9999999999.99"},
                 {"1", "PÃO", "GRAMAS", "1.0000", "0.01"}};
  longa.pagamentos = {{"03", "99999999999.99"}, {"99", "1.00"}};
  longa.infCpl = std::string(5000, 'W');
  NfceAmostra muitos;
  muitos.itens = testing::ItensDeAmostra(600);
  for (int i = 0; i < 600; ++i) muitos.itens[i].xProd = DescricaoDoItem(i);
  for (const auto& [nome, amostra] : {std::pair{"every field at its longest", longa},
                                      std::pair{"600 long items", muitos}}) {
    SCOPED_TRACE(nome);
    testing::TempDir dir;
    // The page count is not checked here, only overlaps.
    GeraDanfce(Le(amostra), {58, 2, "", ""}, dir / "danfce.pdf");
    const std::vector<std::string> sobrepostas = testing::PalavrasSobrepostas(dir / "danfce.pdf");
    EXPECT_TRUE(sobrepostas.empty()) << sobrepostas.size() << " overlapping, the first: "
                                     << (sobrepostas.empty() ? "" : sobrepostas.front());
  }
}

TEST(DanfceRecusa, WhatIsNoNfceOrCannotBeSavedRaisesAndLeavesNoFile) {
  struct Caso {
    const char* nome;
    std::function<void(NfceAmostra&, OpcoesDanfce&, std::string&)> prepara;
  };
  const std::vector<Caso> casos = {
      {"sem QR Code", [](NfceAmostra& a, OpcoesDanfce&, std::string&) { a.qrCode = false; }},
      {"modelo 55", [](NfceAmostra& a, OpcoesDanfce&, std::string&) { a.mod = "55"; }},
      {"bobina de 40 mm", [](NfceAmostra&, OpcoesDanfce& o, std::string&) { o.largura_mm = 40; }},
      {"bobina de 120 mm", [](NfceAmostra&, OpcoesDanfce& o, std::string&) { o.largura_mm = 120; }},
      {"margem negativa", [](NfceAmostra&, OpcoesDanfce& o, std::string&) { o.margem_mm = -1; }},
      {"pasta que não existe",
       [](NfceAmostra&, OpcoesDanfce&, std::string& nome) { nome = "nao-existe/danfce.pdf"; }},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    NfceAmostra amostra;
    // Default options, kept unless a case changes them.
    OpcoesDanfce opcoes;
    std::string nome = "danfce.pdf";
    caso.prepara(amostra, opcoes, nome);
    const NotaFiscal nota = Le(amostra);
    testing::TempDir dir;
    // Each refusal must throw, whether the cause lies in the note, in the options or in the path.
    EXPECT_THROW(GeraDanfce(nota, opcoes, dir / nome), std::runtime_error);
    // No file, partial or temporary, may remain in the folder.
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
  }
}

}  // namespace
}  // namespace velkor
