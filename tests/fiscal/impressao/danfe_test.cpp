// The DANFE read back the way its readers see it: the text of each page (pdftotext) and
// the barcode decoded from the page rendered at 150 dpi (pdftoppm, zbarimg), on the real
// NF-e of the recorded distribution reply and on documents built from one of them.

#include "fiscal/impressao/danfe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>

#include "fiscal/distribuicao/distribuicao_dfe.h"
#include "fiscal/impressao/formatos_nota.h"
#include "support/imagem_bmp.h"
#include "support/nfe_amostras.h"
#include "support/temp_dir.h"

namespace velkor {
namespace {

using testing::ReadFileBytes;
using testing::RunShell;
using testing::WriteFileBytes;

std::string TextoDaPagina(const std::string& pdf, int pagina, const std::string& saida) {
  const std::string n = std::to_string(pagina);
  EXPECT_EQ(
      RunShell("pdftotext -enc UTF-8 -f " + n + " -l " + n + " '" + pdf + "' '" + saida + "'"), 0);
  return ReadFileBytes(saida);
}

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
  EXPECT_EQ(RunShell(comando + " > '" + (dir / "saida.txt") + "'"), 0) << comando;
  return ReadFileBytes(dir / "saida.txt");
}

// The first page's size in points, "595.28 x 841.89".
std::string TamanhoDaPagina(const testing::TempDir& dir, const std::string& pdf) {
  std::smatch m;
  const std::string info = Saida(dir, "pdfinfo '" + pdf + "'");
  return std::regex_search(info, m, std::regex(R"(Page size:\s+([0-9.]+ x [0-9.]+))")) ? m.str(1)
                                                                                       : info;
}

// How far down the first page (0 at the top) the first word equal to `palavra` starts.
double AlturaDaPalavra(const testing::TempDir& dir, const std::string& pdf,
                       const std::string& palavra) {
  const std::string html = Saida(dir, "pdftotext -bbox -f 1 -l 1 '" + pdf + "' -");
  std::smatch m;
  const std::regex re("<word xMin=\"[0-9.]+\" yMin=\"([0-9.]+)\"[^>]*>" + palavra + "</word>");
  return std::regex_search(html, m, re) ? std::stod(m.str(1)) : -1;
}

int ImagensNoPdf(const testing::TempDir& dir, const std::string& pdf) {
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
      EXPECT_NE(pagina.find("FOLHA " + std::to_string(f) + "/" + std::to_string(folhas)),
                std::string::npos);
      texto += pagina;
    }
    for (const std::string& trecho :
         {ChaveEmGrupos(nota.chave), nota.emitente.xNome.substr(0, 20),
          nota.destinatario.xNome.substr(0, 20), NumeroBrasileiro(nota.vNF, 2), nota.nProt})
      EXPECT_NE(texto.find(trecho), std::string::npos) << trecho;
    for (const ItemNota& item : nota.itens) {
      EXPECT_NE(texto.find(item.cProd), std::string::npos) << item.cProd;
      EXPECT_NE(texto.find(item.xProd.substr(0, item.xProd.find(' '))), std::string::npos)
          << item.xProd;
    }
    if (++impressas <= 3) {
      EXPECT_EQ(CodigoDaPrimeiraPagina(dir, dir / "danfe.pdf"), nota.chave);
    }
  }
  EXPECT_EQ(impressas, 19);
}

TEST(Danfe, ManyItemsAndLongAdditionalDataGoOnOverTheNextPages) {
  NotaFiscal nota = NotaGravada();
  const std::vector<ItemNota> originais = nota.itens;
  nota.itens.clear();
  for (int i = 0; i < 300; ++i) {
    ItemNota item = originais[i % originais.size()];
    item.cProd = "P" + std::to_string(1000 + i);
    if (i % 50 == 7)
      item.xProd = std::string(60, 'X') + " DESCRIÇÃO LONGA " + std::string(400, 'Y');
    nota.itens.push_back(item);
  }
  nota.infCpl = "";
  for (int i = 0; i < 250; ++i)
    nota.infCpl += "Informação complementar número " + std::to_string(i) + ". ";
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

// The recorded NF-e with its first item repeated to `itens` items.
std::string NFeComItens(int itens) {
  const std::string nfe =
      ReadFileBytes(testing::AmostraNFe("docZip_NSU000000000016223_procNFe_v4.00.xml"));
  const std::size_t inicio = nfe.find("<det "), fim = nfe.find("<total>");
  const std::string det = nfe.substr(inicio, nfe.find("</det>") + 6 - inicio);
  std::string dets;
  for (int i = 0; i < itens; ++i) dets += det;
  return nfe.substr(0, inicio) + dets + nfe.substr(fim);
}

TEST(Danfe, NineHundredNinetyItemsPrintAndOneMoreIsRefused) {
  testing::TempDir dir;
  NotaFiscal nota;
  std::string erro;
  EXPECT_FALSE(LeNotaFiscal(NFeComItens(991), nota, erro));
  EXPECT_NE(erro.find("991 itens: uma NF-e tem no máximo 990"), std::string::npos) << erro;
  EXPECT_FALSE(LeNotaFiscal(NFeComItens(100'000), nota, erro));
  ASSERT_TRUE(LeNotaFiscal(NFeComItens(990), nota, erro)) << erro;
  ASSERT_EQ(nota.itens.size(), 990u);
  const int folhas = GeraDanfe(nota, {}, dir / "danfe.pdf");
  EXPECT_GT(folhas, 10);
  EXPECT_NE(TextoDaPagina(dir / "danfe.pdf", folhas, dir / "pagina.txt")
                .find("FOLHA " + std::to_string(folhas) + "/" + std::to_string(folhas)),
            std::string::npos);
}

TEST(Danfe, ADocumentWithoutProtocolOrRecipientStillPrintsAndSaysSo) {
  NotaFiscal nota = NotaGravada();
  nota.nProt.clear();
  nota.destinatario = {};
  testing::TempDir dir;
  ASSERT_EQ(GeraDanfe(nota, {}, dir / "danfe.pdf"), 1);
  const std::string texto = TextoDaPagina(dir / "danfe.pdf", 1, dir / "pagina.txt");
  EXPECT_NE(texto.find("NF-e SEM PROTOCOLO DE AUTORIZAÇÃO"), std::string::npos);
  EXPECT_NE(texto.find("SEM AUTORIZAÇÃO DE USO"), std::string::npos);
  EXPECT_THROW(GeraDanfe(nota, {}, dir / "nao-existe/danfe.pdf"), std::runtime_error);
}

// Each setting a PDF honours changes what a reader sees.
TEST(Danfe, TheSettingsShapeThePrintout) {
  testing::TempDir pasta;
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
         EXPECT_EQ(TamanhoDaPagina(dir, pdf), "595.28 x 841.89");
         EXPECT_LT(AlturaDaPalavra(dir, pdf, "RECEBEMOS"), 60);
         EXPECT_EQ(ImagensNoPdf(dir, pdf), 0);
       }},
      {"paisagem pelo tpImp 2, canhoto à esquerda",
       [](NotaFiscal& n, OpcoesDanfe&) { n.tpImp = "2"; },
       [](const testing::TempDir& dir, const std::string& pdf, const std::string& texto) {
         EXPECT_EQ(TamanhoDaPagina(dir, pdf), "841.89 x 595.28");
         EXPECT_NE(texto.find("RECEBEMOS"), std::string::npos);
         EXPECT_NE(texto.find("FOLHA 1/1"), std::string::npos);
         EXPECT_EQ(CodigoDaPrimeiraPagina(dir, pdf), NotaGravada().chave);
       }},
      {"tipo da configuração quando o XML não diz",
       [](NotaFiscal& n, OpcoesDanfe& o) {
         n.tpImp = "";
         o.tipo = 2;
       },
       [](const testing::TempDir& dir, const std::string& pdf, const std::string&) {
         EXPECT_EQ(TamanhoDaPagina(dir, pdf), "841.89 x 595.28");
       }},
      {"canhoto no rodapé", [](NotaFiscal&, OpcoesDanfe& o) { o.canhotoNoRodape = true; },
       [](const testing::TempDir& dir, const std::string& pdf, const std::string&) {
         EXPECT_GT(AlturaDaPalavra(dir, pdf, "RECEBEMOS"), 780);
         EXPECT_LT(AlturaDaPalavra(dir, pdf, "DANFE"), 60);
       }},
      {"logotipo BMP", [&pasta](NotaFiscal&, OpcoesDanfe& o) { o.logo = pasta / "logo.bmp"; },
       [](const testing::TempDir& dir, const std::string& pdf, const std::string&) {
         EXPECT_EQ(ImagensNoPdf(dir, pdf), 1);
         EXPECT_EQ(CodigoDaPrimeiraPagina(dir, pdf), NotaGravada().chave);
       }},
      {"marca d'água, e-mail, tributos e sem fatura",
       [](NotaFiscal& n, OpcoesDanfe& o) {
         o.marcaDagua = "CÓPIA";
         o.email = "fiscal@loja.com.br";
         o.tributosTipo = 1;
         o.tributosPercentual = 10;
         o.tributosFonte = "IBPT";
         o.exibeFatura = false;
         n.nFat = "123";
         n.vNF = "1000.00";
       },
       [](const testing::TempDir& dir, const std::string& pdf, const std::string& texto) {
         // Steep diagonal text comes out of pdftotext -raw a letter a line.
         std::string diagonal = Saida(dir, "pdftotext -raw -enc UTF-8 '" + pdf + "' -");
         std::erase(diagonal, '\n');
         EXPECT_NE(diagonal.find("CÓPIA"), std::string::npos);
         EXPECT_NE(texto.find("E-mail: fiscal@loja.com.br"), std::string::npos);
         EXPECT_NE(texto.find("Valor aproximado dos tributos: R$ 100,00 (10,00%) Fonte: IBPT"),
                   std::string::npos);
         EXPECT_EQ(texto.find("FATURA / DUPLICATAS"), std::string::npos);
       }},
      {"serviços com ISSQN",
       [](NotaFiscal& n, OpcoesDanfe&) {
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
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    testing::TempDir dir;
    NotaFiscal nota = NotaGravada();
    OpcoesDanfe opcoes;
    caso.ajusta(nota, opcoes);
    ASSERT_EQ(GeraDanfe(nota, opcoes, dir / "danfe.pdf"), 1);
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
  const int normal = GeraDanfe(nota, {}, dir / "normal.pdf");
  const int grande = GeraDanfe(nota, expandido, dir / "expandido.pdf");
  EXPECT_GT(normal, 1);
  EXPECT_LT(grande, normal);
}

TEST(Danfe, ALogoThatIsNotAPictureIsAClearError) {
  testing::TempDir dir;
  WriteFileBytes(dir / "logo.bmp", "BM isto não é uma imagem");
  OpcoesDanfe opcoes;
  opcoes.logo = dir / "logo.bmp";
  try {
    GeraDanfe(NotaGravada(), opcoes, dir / "danfe.pdf");
    ADD_FAILURE() << "printed with a broken logo";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("logo.bmp"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "danfe.pdf"));
}

}  // namespace
}  // namespace velkor
