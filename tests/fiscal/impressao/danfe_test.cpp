// The DANFE read back the way its readers see it: the text of each page (pdftotext) and
// the barcode decoded from the page rendered at 150 dpi (pdftoppm, zbarimg), on the real
// NF-e of the recorded distribution reply and on documents built from one of them.

#include "fiscal/impressao/danfe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <string>

#include "fiscal/distribuicao/distribuicao_dfe.h"
#include "fiscal/impressao/formatos_nota.h"
#include "support/imagem_bmp.h"
#include "support/nfe_amostras.h"
#include "support/palavras_do_pdf.h"
#include "support/temp_dir.h"

namespace velkor {
namespace {

using testing::ReadFileBytes;
using testing::RunShell;
using testing::WriteFileBytes;

// Each call overwrites the file at saida with the text of the page it asks for.
std::string TextoDaPagina(const std::string& pdf, int pagina, const std::string& saida) {
  const std::string n = std::to_string(pagina);
  EXPECT_EQ(
      RunShell("pdftotext -enc UTF-8 -f " + n + " -l " + n + " '" + pdf + "' '" + saida + "'"), 0);
  return ReadFileBytes(saida);
}

// pdftoppm names the first page's image p-1.png. Only Code 128 is decoded, so the symbol read is
// the key's barcode.
std::string CodigoDaPrimeiraPagina(const testing::TempDir& dir, const std::string& pdf) {
  const std::string comando = "pdftoppm -r 150 -f 1 -l 1 -png '" + pdf + "' '" + (dir / "p") +
                              "' && zbarimg --quiet --raw -Sdisable -Scode128.enable '" +
                              (dir / "p-1.png") + "' > '" + (dir / "codigo.txt") + "'";
  EXPECT_EQ(RunShell(comando), 0) << comando;
  std::string lido = ReadFileBytes(dir / "codigo.txt");
  while (!lido.empty() && lido.back() == '\n') lido.pop_back();
  return lido;
}

// What a shell command printed.
std::string Saida(const testing::TempDir& dir, const std::string& comando) {
  // The output goes to saida.txt, which each call overwrites.
  EXPECT_EQ(RunShell(comando + " > '" + (dir / "saida.txt") + "'"), 0) << comando;
  return ReadFileBytes(dir / "saida.txt");
}

// The first page's size in points, "595.28 x 841.89".
std::string TamanhoDaPagina(const testing::TempDir& dir, const std::string& pdf) {
  std::smatch m;
  const std::string info = Saida(dir, "pdfinfo '" + pdf + "'");
  // When the size line is missing, the whole pdfinfo output is returned, so a failed comparison
  // shows it.
  return std::regex_search(info, m, std::regex(R"(Page size:\s+([0-9.]+ x [0-9.]+))")) ? m.str(1)
                                                                                       : info;
}

// How far down the first page (0 at the top) the first word equal to `palavra` starts.
double AlturaDaPalavra(const testing::TempDir& dir, const std::string& pdf,
                       const std::string& palavra) {
  const std::string html = Saida(dir, "pdftotext -bbox -f 1 -l 1 '" + pdf + "' -");
  std::smatch m;
  // palavra goes into the pattern unescaped, so it must hold no regex metacharacters. The words
  // passed here are plain letters.
  const std::regex re("<word xMin=\"[0-9.]+\" yMin=\"([0-9.]+)\"[^>]*>" + palavra + "</word>");
  // -1 when no word matches.
  return std::regex_search(html, m, re) ? std::stod(m.str(1)) : -1;
}

int ImagensNoPdf(const testing::TempDir& dir, const std::string& pdf) {
  // pdfimages -list prints two header lines, skipped by tail -n +3, then one line per image.
  const std::string lista = Saida(dir, "pdfimages -list '" + pdf + "' | tail -n +3");
  return static_cast<int>(std::count(lista.begin(), lista.end(), '\n'));
}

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
  for (const DocumentoDistribuido& fechado : retorno.documentos) {
    // Only the procNFe entries of the reply are read as NF-e; every other document is skipped.
    if (fechado.tipo != "procNFe") continue;
    const DocumentoDistribuido d = AbreDocumento(fechado);
    SCOPED_TRACE(d.NSU);
    testing::TempDir dir;
    NotaFiscal nota;
    std::string erro;
    ASSERT_TRUE(LeNotaFiscal(d.xml, nota, erro)) << erro;
    const int folhas = GeraDanfe(nota, {}, dir / "danfe.pdf");
    ASSERT_GE(folhas, 1);
    std::string texto;
    for (int f = 1; f <= folhas; ++f) {
      const std::string pagina = TextoDaPagina(dir / "danfe.pdf", f, dir / "pagina.txt");
      // Every page must carry its "FOLHA n/total" label.
      EXPECT_NE(pagina.find("FOLHA " + std::to_string(f) + "/" + std::to_string(folhas)),
                std::string::npos);
      texto += pagina;
    }
    // Names are checked by their first 20 bytes, and the total in the Brazilian format with two
    // decimals.
    for (const std::string& trecho :
         {ChaveEmGrupos(nota.chave), nota.emitente.xNome.substr(0, 20),
          nota.destinatario.xNome.substr(0, 20), NumeroBrasileiro(nota.vNF, 2), nota.nProt})
      EXPECT_NE(texto.find(trecho), std::string::npos) << trecho;
    for (const ItemNota& item : nota.itens) {
      EXPECT_NE(texto.find(item.cProd), std::string::npos) << item.cProd;
      // Only the first word of each description is checked, since the rest may wrap over lines.
      EXPECT_NE(texto.find(item.xProd.substr(0, item.xProd.find(' '))), std::string::npos)
          << item.xProd;
    }
    // Only the first three printed documents have their barcode rendered and decoded.
    if (++impressas <= 3) {
      EXPECT_EQ(CodigoDaPrimeiraPagina(dir, dir / "danfe.pdf"), nota.chave);
    }
  }
  // The recorded reply holds 19 procNFe documents.
  EXPECT_EQ(impressas, 19);
}

TEST(Danfe, ManyItemsAndLongAdditionalDataGoOnOverTheNextPages) {
  NotaFiscal nota = NotaGravada();
  const std::vector<ItemNota> originais = nota.itens;
  nota.itens.clear();
  for (int i = 0; i < 300; ++i) {
    // Items cycle through the originals. Those at 7, 57, 107, 157, 207 and 257 get a description
    // of 60 X, a phrase and 400 Y.
    ItemNota item = originais[i % originais.size()];
    // Distinct codes from P1000 to P1299 let each item be found in the text.
    item.cProd = "P" + std::to_string(1000 + i);
    if (i % 50 == 7)
      item.xProd = std::string(60, 'X') + " DESCRIÇÃO LONGA " + std::string(400, 'Y');
    nota.itens.push_back(item);
  }
  nota.infCpl = "";
  for (int i = 0; i < 250; ++i)
    nota.infCpl += "Informação complementar número " + std::to_string(i) + ". ";
  // tpAmb 2 must print "SEM VALOR FISCAL" on every page.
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
    // The header, with the key in groups, repeats on every page.
    EXPECT_NE(pagina.find(ChaveEmGrupos(nota.chave)), std::string::npos) << "header on page " << f;
    texto += pagina;
  }
  for (int i = 0; i < 300; ++i)
    EXPECT_NE(texto.find("P" + std::to_string(1000 + i)), std::string::npos) << i;
  // The last sentence (its words may wrap apart).
  EXPECT_NE(texto.find("249."), std::string::npos) << "the additional data's end";
  // The overflow of the additional data must appear under its continuation title.
  EXPECT_NE(texto.find("DADOS ADICIONAIS (CONTINUAÇÃO)"), std::string::npos);
}

// The recorded NF-e with its first item repeated to `itens` items.
std::string NFeComItens(int itens) {
  const std::string nfe =
      ReadFileBytes(testing::AmostraNFe("docZip_NSU000000000016223_procNFe_v4.00.xml"));
  // Everything before the first <det, then the copies, then everything from <total>: every
  // original item is replaced by copies of the first.
  const std::size_t inicio = nfe.find("<det "), fim = nfe.find("<total>");
  // 6 is the length of "</det>", so det holds one whole item element.
  const std::string det = nfe.substr(inicio, nfe.find("</det>") + 6 - inicio);
  std::string dets;
  for (int i = 0; i < itens; ++i) dets += det;
  return nfe.substr(0, inicio) + dets + nfe.substr(fim);
}

TEST(Danfe, NineHundredNinetyItemsPrintAndOneMoreIsRefused) {
  testing::TempDir dir;
  NotaFiscal nota;
  std::string erro;
  // 991 is one item over the limit, and the error must name both numbers.
  EXPECT_FALSE(LeNotaFiscal(NFeComItens(991), nota, erro));
  EXPECT_NE(erro.find("991 itens: uma NF-e tem no máximo 990"), std::string::npos) << erro;
  EXPECT_FALSE(LeNotaFiscal(NFeComItens(100'000), nota, erro));
  ASSERT_TRUE(LeNotaFiscal(NFeComItens(990), nota, erro)) << erro;
  ASSERT_EQ(nota.itens.size(), 990u);
  // 990 items must print over more than ten pages, and the last page must be labelled as the last
  // of them.
  const int folhas = GeraDanfe(nota, {}, dir / "danfe.pdf");
  EXPECT_GT(folhas, 10);
  EXPECT_NE(TextoDaPagina(dir / "danfe.pdf", folhas, dir / "pagina.txt")
                .find("FOLHA " + std::to_string(folhas) + "/" + std::to_string(folhas)),
            std::string::npos);
}

TEST(Danfe, ADocumentWithoutProtocolOrRecipientStillPrintsAndSaysSo) {
  NotaFiscal nota = NotaGravada();
  nota.nProt.clear();
  // The recipient is emptied entirely.
  nota.destinatario = {};
  testing::TempDir dir;
  ASSERT_EQ(GeraDanfe(nota, {}, dir / "danfe.pdf"), 1);
  const std::string texto = TextoDaPagina(dir / "danfe.pdf", 1, dir / "pagina.txt");
  EXPECT_NE(texto.find("NF-e SEM PROTOCOLO DE AUTORIZAÇÃO"), std::string::npos);
  EXPECT_NE(texto.find("SEM AUTORIZAÇÃO DE USO"), std::string::npos);
  // The same note aimed at a missing folder must throw.
  EXPECT_THROW(GeraDanfe(nota, {}, dir / "nao-existe/danfe.pdf"), std::runtime_error);
}

// Each setting a PDF honours changes what a reader sees.
TEST(Danfe, TheSettingsShapeThePrintout) {
  testing::TempDir pasta;
  // A 120×60 BMP written once. The logo case captures pasta by reference, and pasta outlives every
  // case.
  WriteFileBytes(pasta / "logo.bmp", testing::BmpDeTeste(120, 60));
  struct Caso {
    const char* nome;
    std::function<void(NotaFiscal&, OpcoesDanfe&)> ajusta;
    std::function<void(const testing::TempDir&, const std::string& pdf, const std::string& texto)>
        confere;
  };
  const std::vector<Caso> casos = {
      {"retrato por padrão, canhoto no topo", [](NotaFiscal&, OpcoesDanfe&) {},
       [](const testing::TempDir& dir, const std::string& pdf, const std::string&) {
         // 595.28 × 841.89 points is A4 portrait, 210 × 297 mm.
         EXPECT_EQ(TamanhoDaPagina(dir, pdf), "595.28 x 841.89");
         // By default the stub's word lies within the top 60 points.
         EXPECT_LT(AlturaDaPalavra(dir, pdf, "RECEBEMOS"), 60);
         // Without a logo the PDF holds no image.
         EXPECT_EQ(ImagensNoPdf(dir, pdf), 0);
       }},
      {"paisagem pelo tpImp 2, canhoto à esquerda",
       [](NotaFiscal& n, OpcoesDanfe&) { n.tpImp = "2"; },
       [](const testing::TempDir& dir, const std::string& pdf, const std::string& texto) {
         // tpImp "2" gives a landscape A4 page, and the barcode must still decode.
         EXPECT_EQ(TamanhoDaPagina(dir, pdf), "841.89 x 595.28");
         EXPECT_NE(texto.find("RECEBEMOS"), std::string::npos);
         EXPECT_NE(texto.find("FOLHA 1/1"), std::string::npos);
         EXPECT_EQ(CodigoDaPrimeiraPagina(dir, pdf), NotaGravada().chave);
       }},
      {"tipo da configuração quando o XML não diz",
       [](NotaFiscal& n, OpcoesDanfe& o) {
         // An empty tpImp leaves the page orientation to the options' tipo.
         n.tpImp = "";
         o.tipo = 2;
       },
       [](const testing::TempDir& dir, const std::string& pdf, const std::string&) {
         EXPECT_EQ(TamanhoDaPagina(dir, pdf), "841.89 x 595.28");
       }},
      {"canhoto no rodapé", [](NotaFiscal&, OpcoesDanfe& o) { o.canhotoNoRodape = true; },
       [](const testing::TempDir& dir, const std::string& pdf, const std::string&) {
         // With the stub at the foot, RECEBEMOS lies more than 780 points down the 841.89-point
         // page, and DANFE moves up to the top.
         EXPECT_GT(AlturaDaPalavra(dir, pdf, "RECEBEMOS"), 780);
         EXPECT_LT(AlturaDaPalavra(dir, pdf, "DANFE"), 60);
       }},
      {"logotipo BMP", [&pasta](NotaFiscal&, OpcoesDanfe& o) { o.logo = pasta / "logo.bmp"; },
       [](const testing::TempDir& dir, const std::string& pdf, const std::string&) {
         // The logo adds exactly one image and must not spoil the barcode.
         EXPECT_EQ(ImagensNoPdf(dir, pdf), 1);
         EXPECT_EQ(CodigoDaPrimeiraPagina(dir, pdf), NotaGravada().chave);
       }},
      {"marca d'água, e-mail, tributos e sem fatura",
       [](NotaFiscal& n, OpcoesDanfe& o) {
         o.marcaDagua = "CÓPIA";
         o.email = "fiscal@loja.com.br";
         o.tributosTipo = 1;
         // 10% of the vNF of 1000.00 gives the expected "R$ 100,00 (10,00%)".
         o.tributosPercentual = 10;
         o.tributosFonte = "IBPT";
         // nFat is set, yet exibeFatura false must hide the invoice box.
         o.exibeFatura = false;
         n.nFat = "123";
         n.vNF = "1000.00";
       },
       [](const testing::TempDir& dir, const std::string& pdf, const std::string& texto) {
         // Steep diagonal text comes out of pdftotext -raw a letter a line.
         std::string diagonal = Saida(dir, "pdftotext -raw -enc UTF-8 '" + pdf + "' -");
         // Joining the lines rejoins the watermark's letters into one word.
         std::erase(diagonal, '\n');
         EXPECT_NE(diagonal.find("CÓPIA"), std::string::npos);
         EXPECT_NE(texto.find("E-mail: fiscal@loja.com.br"), std::string::npos);
         EXPECT_NE(texto.find("Valor aproximado dos tributos: R$ 100,00 (10,00%) Fonte: IBPT"),
                   std::string::npos);
         EXPECT_EQ(texto.find("FATURA / DUPLICATAS"), std::string::npos);
       }},
      {"serviços com ISSQN",
       [](NotaFiscal& n, OpcoesDanfe&) {
         // Municipal registration and service values must bring up the ISSQN box with these
         // numbers.
         n.emitente.IM = "4455667";
         n.vServ = "350.00";
         n.vBCISS = "350.00";
         n.vISS = "17.50";
       },
       [](const testing::TempDir&, const std::string&, const std::string& texto) {
         for (const char* trecho : {"CÁLCULO DO ISSQN", "4455667", "350,00", "17,50"})
           EXPECT_NE(texto.find(trecho), std::string::npos) << trecho;
       }},
      {"fatura exibida", [](NotaFiscal& n, OpcoesDanfe&) { n.nFat = "123"; },
       [](const testing::TempDir&, const std::string&, const std::string& texto) {
         EXPECT_NE(texto.find("FATURA / DUPLICATAS"), std::string::npos);
       }},
  };
  // Each case starts from a fresh copy of the recorded note and from default options.
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    testing::TempDir dir;
    NotaFiscal nota = NotaGravada();
    OpcoesDanfe opcoes;
    caso.ajusta(nota, opcoes);
    ASSERT_EQ(GeraDanfe(nota, opcoes, dir / "danfe.pdf"), 1);
    // The check receives only the first page's text.
    caso.confere(dir, dir / "danfe.pdf", TextoDaPagina(dir / "danfe.pdf", 1, dir / "pagina.txt"));
  }
}

TEST(Danfe, ExpandedAdditionalDataNeedsFewerPages) {
  NotaFiscal nota = NotaGravada();
  nota.infCpl.clear();
  while (nota.infCpl.size() < 4900) nota.infCpl += "Observação complementar da venda. ";
  testing::TempDir dir;
  OpcoesDanfe expandido;
  expandido.expandeAdicionais = true;
  // The same long additional data is printed with default and with expanded options. The default
  // print must take more than one page and the expanded one fewer pages.
  const int normal = GeraDanfe(nota, {}, dir / "normal.pdf");
  const int grande = GeraDanfe(nota, expandido, dir / "expandido.pdf");
  EXPECT_GT(normal, 1);
  EXPECT_LT(grande, normal);
}

TEST(Danfe, ALogoThatIsNotAPictureIsAClearError) {
  testing::TempDir dir;
  // It starts with "BM", as a BMP does, but holds no image data.
  WriteFileBytes(dir / "logo.bmp", "BM isto não é uma imagem");
  OpcoesDanfe opcoes;
  opcoes.logo = dir / "logo.bmp";
  try {
    GeraDanfe(NotaGravada(), opcoes, dir / "danfe.pdf");
    ADD_FAILURE() << "printed with a broken logo";
  } catch (const std::runtime_error& e) {
    // The error must name the logo's file.
    EXPECT_NE(std::string(e.what()).find("logo.bmp"), std::string::npos) << e.what();
  }
  // The refused print must leave no PDF behind.
  EXPECT_FALSE(std::filesystem::exists(dir / "danfe.pdf"));
}

// The 19 NF-e of the recorded distribution reply.
std::vector<NotaFiscal> NotasGravadas() {
  const RetornoDistribuicao retorno = LeRetornoDistribuicao(testing::RespostaSoapDistribuicao(
      ReadFileBytes(testing::AmostraNFe("retDistDFeInt_138_distNSU.xml"))));
  std::vector<NotaFiscal> notas;
  for (const DocumentoDistribuido& fechado : retorno.documentos) {
    if (fechado.tipo != "procNFe") continue;
    NotaFiscal nota;
    std::string erro;
    EXPECT_TRUE(LeNotaFiscal(AbreDocumento(fechado).xml, nota, erro)) << erro;
    notas.push_back(std::move(nota));
  }
  return notas;
}

// The document's text with every run of blanks and line breaks as one blank: a phrase is
// found whichever line it wrapped onto.
std::string TextoCorrido(const testing::TempDir& dir, const std::string& pdf) {
  const std::string texto = Saida(dir, "pdftotext -enc UTF-8 '" + pdf + "' -");
  std::string corrido;
  for (char c : texto) {
    // The same collapsing as SemQuebras in the DANFCE checks: each run of blanks becomes one
    // blank, so "a\n\nb" becomes "a b".
    const bool branco = c == ' ' || c == '\n' || c == '\f' || c == '\t';
    if (!branco)
      corrido += c;
    else if (!corrido.empty() && corrido.back() != ' ')
      corrido += ' ';
  }
  return corrido;
}

// The count and at most the first eight overlaps, for the failure message.
std::string Sobreposicoes(const std::vector<std::string>& sobrepostas) {
  std::string lista;
  for (std::size_t i = 0; i < std::min<std::size_t>(sobrepostas.size(), 8); ++i)
    lista += "\n  " + sobrepostas[i];
  return std::to_string(sobrepostas.size()) + " overlapping:" + lista;
}

// What an accountant or a tax reviewer looks for on each of the recorded documents, and no
// word drawn over another.
TEST(Danfe, TheRecordedNFeShowWhatAnAccountantLooksFor) {
  // Counts over the recorded documents, compared at the end with what the reply holds.
  int comFatura = 0, simples = 0, comTributos = 0, comUnidadeTributavel = 0, comComplemento = 0;
  for (const NotaFiscal& nota : NotasGravadas()) {
    SCOPED_TRACE(nota.chave);
    testing::TempDir dir;
    const std::string pdf = dir / "danfe.pdf";
    GeraDanfe(nota, {}, pdf);
    const std::string texto = TextoCorrido(dir, pdf);
    const auto mostra = [&texto](const std::string& trecho) {
      EXPECT_NE(texto.find(trecho), std::string::npos) << "'" << trecho << "' missing";
    };
    // PalavrasSobrepostas runs a second time only to build the failure message.
    EXPECT_TRUE(testing::PalavrasSobrepostas(pdf).empty())
        << Sobreposicoes(testing::PalavrasSobrepostas(pdf));

    if (!nota.nFat.empty()) {
      ++comFatura;
      mostra("NÚMERO DA FATURA");
      for (const std::string& valor : {nota.vOrig, nota.vDescFat, nota.vLiq})
        mostra(NumeroBrasileiro(valor.empty() ? "0" : valor, 2));
    }
    for (const DuplicataNota& d : nota.duplicatas)
      mostra("Nº " + d.nDup + " Venc. " + DataDaNota(d.dVenc));
    for (const ParticipanteNota* p : {&nota.emitente, &nota.destinatario}) {
      const EnderecoNota& e = p->endereco;
      // The CEP as 12345-678: its first five digits, a hyphen, then the rest.
      if (!e.CEP.empty()) mostra(e.CEP.substr(0, 5) + "-" + e.CEP.substr(5));
      if (!e.fone.empty()) {
        mostra(TelefoneFormatado(e.fone));
        // The phone must appear formatted, so it cannot equal the raw digits.
        EXPECT_NE(TelefoneFormatado(e.fone), e.fone);
      }
    }
    if (!nota.destinatario.endereco.xCpl.empty()) {
      ++comComplemento;
      mostra(nota.destinatario.endereco.xCpl);
    }
    const bool csosn = nota.CRT == "1";
    // The bool adds 1 for each document with CRT "1".
    simples += csosn;
    // CRT "1" (Simples Nacional) must head the column with O/CSOSN and never with O/CST; any other
    // CRT the reverse.
    EXPECT_EQ(texto.find(csosn ? "O/CST " : "O/CSOSN"), std::string::npos);
    mostra(csosn ? "O/CSOSN" : "O/CST");
    if (!nota.vTotTrib.empty()) {
      ++comTributos;
      mostra("V. APROX. DOS TRIBUTOS");
      mostra(NumeroBrasileiro(nota.vTotTrib, 2));
    } else {
      // Without vTotTrib in the note, the tax line must not appear at all.
      EXPECT_EQ(texto.find("V. APROX. DOS TRIBUTOS"), std::string::npos) << "no made-up value";
    }
    for (const ItemNota& item : nota.itens) {
      // Items whose taxable unit and quantity equal the commercial ones are skipped. The others
      // must show the taxable quantity with four decimals and its unit.
      if (item.uTrib == item.uCom && std::stod(item.qTrib) == std::stod(item.qCom)) continue;
      ++comUnidadeTributavel;
      mostra(NumeroBrasileiro(item.qTrib, 4));
      mostra(item.uTrib);
    }
    // The stub: issue date, total and recipient beside the issuer.
    mostra("EMISSÃO: " + DataDaNota(nota.dhEmi) + " VALOR TOTAL: R$ " + NumeroBrasileiro(nota.vNF, 2));
    // Only the recipient name's first 12 bytes are looked for.
    if (!nota.destinatario.xNome.empty()) mostra("DESTINATÁRIO: " + nota.destinatario.xNome.substr(0, 12));
    // Only these three freight modes are checked; any other is skipped.
    const std::map<std::string, std::string> fretes = {{"0", "0 - Remetente"},
                                                       {"1", "1 - Destinatário"},
                                                       {"9", "9 - Sem Transporte"}};
    if (fretes.count(nota.modFrete)) mostra(fretes.at(nota.modFrete));
  }
  // Counts the recorded reply is known to give: 13 with an invoice, 9 under CRT 1, 6 items with a
  // separate taxable unit and 1 recipient with an address complement.
  EXPECT_EQ(comFatura, 13);
  EXPECT_EQ(simples, 9);
  EXPECT_GE(comTributos, 6);
  EXPECT_EQ(comUnidadeTributavel, 6);
  EXPECT_EQ(comComplemento, 1);
}

// Values in the boxes of totals end at the box's right edge, as on every DANFE.
TEST(Danfe, AmountsInTheTotalBoxesAreAlignedRight) {
  const NotaFiscal nota = NotaGravada();
  testing::TempDir dir;
  GeraDanfe(nota, {}, dir / "danfe.pdf");
  const std::string total = NumeroBrasileiro(nota.vNF, 2);
  // 595.28 points is the A4 portrait width.
  double fim = -1, paginaLargura = 595.28;
  // The rightmost copy of the total is the one in the totals row.
  for (const testing::PalavraDoPdf& p : testing::PalavrasDoPdf(dir / "danfe.pdf"))
    if (p.texto == total) fim = std::max(fim, p.xMax);
  // The last box of the row ends at the right margin (5 mm).
  EXPECT_NEAR(fim, paginaLargura - 5 * 72 / 25.4, 4) << total;
}

// However many instalments, each is printed: three rows in the invoice's box, the others in
// the additional data.
TEST(Danfe, EveryInstalmentIsPrinted) {
  NotaFiscal nota = NotaGravada();
  nota.duplicatas.clear();
  for (int i = 1; i <= 40; ++i) {
    char numero[8];
    // "%03d" gives 001 to 040, and numero + 1 drops the first digit: for 15, "015" gives the date
    // "2021-01-15" and the value "10.15".
    std::snprintf(numero, sizeof numero, "%03d", i);
    nota.duplicatas.push_back({numero, "2021-01-" + std::string(numero + 1), "10." + std::string(numero + 1)});
  }
  testing::TempDir dir;
  GeraDanfe(nota, {}, dir / "danfe.pdf");
  const std::string texto = TextoCorrido(dir, dir / "danfe.pdf");
  for (const DuplicataNota& d : nota.duplicatas)
    EXPECT_NE(texto.find("Nº " + d.nDup + " Venc. " + DataDaNota(d.dVenc)), std::string::npos)
        << d.nDup;
  // The continuation in the additional data must begin at instalment 019, so the first 18 are
  // printed in the invoice's box.
  EXPECT_NE(texto.find("DUPLICATAS (CONTINUAÇÃO): Nº 019"), std::string::npos);
}

// A document made as long and as wide as its layout allows, in every field.
NotaFiscal NotaNosLimites(int itens) {
  NotaFiscal nota = NotaGravada();
  // Sixty W measure each text field, and the number fills the totals at their widest.
  const std::string w60(60, 'W'), numero = "9999999999999.99";
  for (ParticipanteNota* p : {&nota.emitente, &nota.destinatario, &nota.transportadora}) {
    p->xNome = p->xFant = w60;
    p->IE = p->IEST = std::string(14, '9');
    // Every address field is filled at its widest, each phone and CEP with its full count of
    // digits.
    p->endereco = {w60, w60, w60, w60, w60, "WW", "99999999", "55119999999999"};
  }
  nota.natOp = w60;
  nota.modFrete = "4";
  nota.placa = "WWW9W99";
  nota.placaUF = "WW";
  nota.volumes = {{"999999999999999", w60, w60, w60, "999999999999.999", "999999999999.999"}};
  nota.nFat = w60;
  nota.vOrig = nota.vDescFat = nota.vLiq = numero;
  nota.duplicatas.clear();
  // 120 instalments, far more than the invoice's box holds.
  for (int i = 0; i < 120; ++i) nota.duplicatas.push_back({w60, "2099-12-31", numero});
  for (std::string* total : {&nota.vBC, &nota.vICMS, &nota.vBCST, &nota.vST, &nota.vProd,
                             &nota.vFrete, &nota.vSeg, &nota.vDesc, &nota.vIPI, &nota.vOutro,
                             &nota.vNF, &nota.vTotTrib})
    *total = numero;
  ItemNota item = nota.itens.front();
  item.cProd = w60;
  item.xProd = std::string(120, 'W');
  item.NCM = "99999999";
  item.CST = "0900";
  item.CFOP = "5102";
  item.uCom = "WWWWWW";
  item.uTrib = "GRAMAS";
  item.qCom = item.qTrib = "99999999999.9999";
  item.vUnCom = item.vUnTrib = "9999999999.9999999999";
  item.vProd = item.vBC = item.vICMS = item.vIPI = numero;
  item.pICMS = item.pIPI = "100.0000";
  // The same widest item is copied itens times.
  nota.itens.assign(static_cast<std::size_t>(itens), item);
  nota.infCpl = std::string(5000, 'W');
  return nota;
}

TEST(Danfe, NoTextLeavesItsCellInTheWorstCases) {
  struct Caso {
    const char* nome;
    NotaFiscal nota;
    const char* tpImp;
  };
  NotaFiscal unidade = NotaGravada();
  // Every item's commercial unit becomes "GRAMAS", six letters.
  for (ItemNota& item : unidade.itens) item.uCom = "GRAMAS";
  const Caso casos[] = {{"longest unit", unidade, "1"},
                        {"every field at its longest", NotaNosLimites(12), "1"},
                        {"landscape", NotaNosLimites(12), "2"},
                        {"990 items", NotaNosLimites(990), "1"}};
  // Caso is taken by value, so tpImp is set on a copy and the array is left as it is.
  for (Caso caso : casos) {
    SCOPED_TRACE(caso.nome);
    caso.nota.tpImp = caso.tpImp;
    testing::TempDir dir;
    const int folhas = GeraDanfe(caso.nota, {}, dir / "danfe.pdf");
    ASSERT_GE(folhas, 1);
    const std::vector<std::string> sobrepostas = testing::PalavrasSobrepostas(dir / "danfe.pdf");
    EXPECT_TRUE(sobrepostas.empty()) << Sobreposicoes(sobrepostas);
    // The unit shrinks but stays whole.
    const std::string uCom = caso.nota.itens.front().uCom;
    const std::vector<testing::PalavraDoPdf> palavras = testing::PalavrasDoPdf(dir / "danfe.pdf");
    // The unit must be found whole, as a single word of the PDF.
    EXPECT_TRUE(std::any_of(palavras.begin(), palavras.end(),
                            [&uCom](const testing::PalavraDoPdf& p) { return p.texto == uCom; }))
        << uCom;
  }
}

}  // namespace
}  // namespace velkor
