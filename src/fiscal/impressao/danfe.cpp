/*
 * Lays out and draws the DANFE of an NF-e on A4 pages, portrait or landscape, through
 * DocumentoPdf. DesenhoDanfe works in two passes. First, Gera loads the logo, fits each item's
 * cells to their columns (PreparaItens) and wraps the additional data (PreparaAdicionais). Then
 * Pagina splits the items and additional lines into Folha ranges using fixed block heights, and
 * Desenha draws each page from those ranges. The first page carries the stub and the recipient,
 * invoice, tax, transport and ISSQN blocks; later pages repeat only the header and the products
 * table, and continue the additional data. Planning and drawing agree only because each Altura
 * function returns the height its drawing function uses, so each pair must change together.
 */
#include "fiscal/impressao/danfe.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "fiscal/impressao/codigo_barras.h"
#include "fiscal/impressao/documento_pdf.h"
#include "fiscal/impressao/formatos_nota.h"
#include "fiscal/impressao/imagem_logo.h"

namespace velkor {
namespace {

// A4 in PDF points: 210 by 297 mm at 72 points to the inch; landscape swaps the two.
constexpr float kLarguraA4 = 595.28f, kAlturaA4 = 841.89f;
constexpr float kLinha = 20;                      // height of a row of captioned boxes
constexpr float kTitulo = 9;                      // a block's title above its boxes
constexpr float kTitulosDaTabela = kTitulo + 12;  // the products' title and column titles
// Item values are written at 6 pt and shrink towards kPisoItem only when a value does not fit its
// column.
constexpr float kFonteItem = 6;
// The smallest sizes a text is shrunk to before it wraps: an item's cell, a box's value.
constexpr float kPisoItem = 4, kPisoValor = 4.5f;
// A unit (six characters at most) is never split: its floor holds six of the widest letters.
constexpr float kPisoUnidade = 3;
constexpr float kAlturaAdicionais = 72;  // the additional data block at a page's foot
// A page's share of additional lines is (box height - 10) / 7, truncated, so the fixed 72-point
// box holds 8 lines.
constexpr float kFonteAdicionais = 6, kEntrelinhaAdicionais = 7;
constexpr float kCanhotoLateral = 46;  // the landscape stub's strip, and the gap after it
constexpr float kLogo = 56;            // the largest side of the issuer's logo

// A products-table column: its title and its width in points at the portrait printable width.
struct Coluna {
  const char* titulo;
  float largura;
};
// The products table; widths add up to the printable width of portrait A4 with 5 mm margins.
// On a wider page the description takes the extra width; on a narrower one all shrink.
constexpr Coluna kColunas[] = {{"CÓDIGO", 50},      {"DESCRIÇÃO DO PRODUTO / SERVIÇO", 150},
                               {"NCM/SH", 38},      {"O/CST", 22},
                               {"CFOP", 24},        {"UN", 22},
                               {"QUANT.", 38},      {"VALOR UNIT.", 40},
                               {"VALOR TOTAL", 40}, {"B.CÁLC. ICMS", 38},
                               {"VALOR ICMS", 32},  {"VALOR IPI", 28},
                               {"ALÍQ. ICMS", 22},  {"ALÍQ. IPI", 23}};
// Indices into kColunas; ColunasDoItem and the column titles follow the same order.
constexpr int kColunaDescricao = 1, kColunaSituacao = 3, kColunaUnidade = 5, kColunaQuantidade = 6,
              kColunaValorUnitario = 7;

// Pads to nine digits and groups them by three: "1234" becomes "000001234", printed "000.001.234".
// A number longer than nine digits is not cut; its last group takes the rest.
std::string NumeroDaNota(const std::string& nNF) {
  std::string nove = std::string(9 > nNF.size() ? 9 - nNF.size() : 0, '0') + nNF;
  return nove.substr(0, 3) + "." + nove.substr(3, 3) + "." + nove.substr(6);
}

// The taxable unit differs from the commercial one: the layout shows it on a second line.
bool UnidadeTributavelDiferente(const ItemNota& i) {
  // Without a taxable unit there is nothing to compare, so the commercial values stand alone.
  if (i.uTrib.empty()) return false;
  // Quantities and unit values are compared as numbers, so "1.0000" and "1" count as equal; any
  // difference in unit, quantity or unit value shows the second line.
  return i.uTrib != i.uCom || std::atof(i.qTrib.c_str()) != std::atof(i.qCom.c_str()) ||
         std::atof(i.vUnTrib.c_str()) != std::atof(i.vUnCom.c_str());
}

// The values of each column of an item; the unit, quantity and unit value columns carry the
// taxable ones as a second value when they differ.
std::vector<std::vector<std::string>> ColunasDoItem(const ItemNota& i) {
  // One vector per column, in the order of kColunas; the description carries the item's additional
  // information after a space.
  std::vector<std::vector<std::string>> colunas = {
      {i.cProd},
      {i.xProd + (i.infAdProd.empty() ? "" : " " + i.infAdProd)},
      {i.NCM},
      {i.CST},
      {i.CFOP},
      {i.uCom},
      {NumeroBrasileiro(i.qCom, 4)},
      {NumeroBrasileiro(i.vUnCom, 4)},
      {NumeroBrasileiro(i.vProd, 2)},
      {NumeroBrasileiro(i.vBC, 2)},
      {NumeroBrasileiro(i.vICMS, 2)},
      {NumeroBrasileiro(i.vIPI, 2)},
      {NumeroBrasileiro(i.pICMS, 2)},
      {NumeroBrasileiro(i.pIPI, 2)}};
  // The taxable values become second entries of the unit, quantity and unit value columns, which
  // PreparaItens stacks under the first ones.
  if (UnidadeTributavelDiferente(i)) {
    colunas[kColunaUnidade].push_back(i.uTrib);
    colunas[kColunaQuantidade].push_back(NumeroBrasileiro(i.qTrib, 4));
    colunas[kColunaValorUnitario].push_back(NumeroBrasileiro(i.vUnTrib, 4));
  }
  return colunas;
}

// The freight modes as worded since 2016.
std::string ModalidadeDoFrete(const std::string& modFrete) {
  static const std::pair<const char*, const char*> kModalidades[] = {
      {"0", "0 - Remetente"},          {"1", "1 - Destinatário"},
      {"2", "2 - Terceiros"},          {"3", "3 - Próprio Remetente"},
      {"4", "4 - Próprio Destinatário"}, {"9", "9 - Sem Transporte"}};
  // Codes outside the table are returned as given.
  for (const auto& [codigo, texto] : kModalidades)
    if (modFrete == codigo) return texto;
  return modFrete;
}

// The street line of an address: "Rua X, 12 - Sala 3".
std::string Logradouro(const EnderecoNota& e) {
  // The number follows a comma and the complement a dash, each only when present; a bare street
  // stands alone.
  return e.xLgr + (e.nro.empty() ? "" : ", " + e.nro) + (e.xCpl.empty() ? "" : " - " + e.xCpl);
}

// The base widths add up to 567 points. On a wider area each column keeps its width and the
// description takes the surplus. On a narrower one every width is scaled by largura / 567, so at
// 500 points the code column becomes 50 * 500 / 567 = 44.1.
std::vector<float> LargurasDasColunas(float largura) {
  float soma = 0;
  for (const Coluna& c : kColunas) soma += c.largura;
  std::vector<float> larguras;
  for (const Coluna& c : kColunas)
    larguras.push_back(largura >= soma ? c.largura : c.largura * largura / soma);
  if (largura > soma) larguras[kColunaDescricao] += largura - soma;
  return larguras;
}

// What one page holds: a range of items and a range of additional-data lines.
struct Folha {
  // The page's items are [primeiroItem, ultimoItem); the range is empty on a page that only
  // continues the additional data.
  std::size_t primeiroItem = 0, ultimoItem = 0;            // [primeiro, ultimo)
  std::size_t primeiraAdicional = 0, ultimaAdicional = 0;  // [primeira, ultima)
  float alturaAdicionais = 0;                              // 0: no additional data box
};

// The approximate taxes line, or nothing.
std::string LinhaDeTributos(const NotaFiscal& nota, const OpcoesDanfe& opcoes) {
  const double total = std::atof(nota.vNF.c_str());
  double valor = 0;
  // tributosTipo 0 takes the XML's vTotTrib and 1 applies tributosPercentual to vNF; any other
  // type leaves 0, so no line is printed.
  if (opcoes.tributosTipo == 0)
    valor = std::atof(nota.vTotTrib.c_str());
  else if (opcoes.tributosTipo == 1)
    valor = total * opcoes.tributosPercentual / 100;
  if (valor <= 0) return "";
  char numero[32], percentual[32];
  // Both numbers are written with a dot and two decimals before NumeroBrasileiro formats them. For
  // example, type 1 with vNF 200 and 15 percent gives a value of 30 and a share of 30 * 100 / 200
  // = 15.
  std::snprintf(numero, sizeof numero, "%.2f", valor);
  // A zero or missing total prints a share of 0 instead of dividing by it.
  std::snprintf(percentual, sizeof percentual, "%.2f", total > 0 ? valor * 100 / total : 0);
  return "Valor aproximado dos tributos: R$ " + NumeroBrasileiro(numero, 2) + " (" +
         NumeroBrasileiro(percentual, 2) + "%)" +
         (opcoes.tributosFonte.empty() ? "" : " Fonte: " + opcoes.tributosFonte);
}

using Ajustado = DocumentoPdf::TextoAjustado;

// Holds the state the passes share: the geometry fixed by the constructor; the prepared cells, row
// heights and additional lines that Pagina reads; and the DocumentoPdf that both measures and
// draws. The NotaFiscal is held by reference and must outlive the object.
class DesenhoDanfe {
 public:
  // Landscape when tpImp is "2", or when tpImp is anything but "1" and opcoes.tipo is 2. In
  // landscape the text area starts after the side stub's 46-point strip and a 6-point gap.
  DesenhoDanfe(const NotaFiscal& nota, const OpcoesDanfe& opcoes)
      : nota_(nota),
        opcoes_(opcoes),
        paisagem_(nota.tpImp == "2" || (nota.tpImp != "1" && opcoes.tipo == 2)),
        larguraPagina_(paisagem_ ? kAlturaA4 : kLarguraA4),
        alturaPagina_(paisagem_ ? kLarguraA4 : kAlturaA4),
        x0_(opcoes.margemEsquerda + (paisagem_ ? kCanhotoLateral + 6 : 0)),
        largura_(larguraPagina_ - x0_ - opcoes.margemDireita),
        colunas_(LargurasDasColunas(largura_)) {
    // Margins that leave less than 300 points of width or 400 of height throw before anything is
    // drawn.
    if (largura_ < 300 || alturaPagina_ - opcoes.margemSuperior - opcoes.margemInferior < 400)
      throw std::runtime_error("DANFE: margens largas demais para a folha");
  }

  // Counts the pages first (texts are measured with the document's fonts), then draws.
  int Gera(const std::string& caminho) {
    if (!opcoes_.logo.empty()) CarregaLogo();
    // PreparaItens and PreparaAdicionais fill the vectors Pagina reads, so both run before it.
    PreparaItens();
    PreparaAdicionais();
    // Pagina runs before Desenha, so every header already knows the page count for its FOLHA n/m.
    return Desenha(Pagina(), caminho);
  }

 private:
  // The left edge of every block; in landscape it is already past the side stub.
  float X0() const { return x0_; }
  float Topo() const { return alturaPagina_ - opcoes_.margemSuperior; }
  // The stub sits at the top by default and at the foot with canhotoNoRodape; in landscape it runs
  // down the side, where neither of these holds.
  bool CanhotoNoTopo() const { return !paisagem_ && !opcoes_.canhotoNoRodape; }
  bool CanhotoNoRodape() const { return !paisagem_ && opcoes_.canhotoNoRodape; }
  // Where a page's foot blocks start: above the stub on a first page that has it there.
  float Base(bool primeira) const {
    // On a first page with the stub at its foot, the blocks start AlturaCanhoto (48) points above
    // the bottom margin.
    return opcoes_.margemInferior + (primeira && CanhotoNoRodape() ? AlturaCanhoto() : 0);
  }

  void Caixa(float x, float y, float largura, float altura, const std::string& legenda = "") {
    // Every box takes the configured border width.
    pdf_.Caixa(x, y, largura, altura, legenda, opcoes_.espessuraBorda);
  }

  void CarregaLogo() {
    const ImagemLogo imagem = LeImagemLogo(opcoes_.logo);
    logo_ = pdf_.CarregaImagem(imagem.rgb, imagem.largura, imagem.altura);
    // Scaled so the longer side is kLogo: a 200 x 100 picture gets 0.28 and is drawn at 56 x 28
    // points.
    const float escala = kLogo / static_cast<float>(std::max(imagem.largura, imagem.altura));
    logoLargura_ = imagem.largura * escala;
    logoAltura_ = imagem.altura * escala;
  }

  // --- planning -------------------------------------------------------------------------

  // Each cell of each item fitted to its column: the description wraps; the other values
  // shrink to fit on their line, and wrap only below the floor.
  void PreparaItens() {
    for (const ItemNota& item : nota_.itens) {
      const std::vector<std::vector<std::string>> valores = ColunasDoItem(item);
      std::vector<Ajustado> celulas;
      float altura = 0;
      for (std::size_t c = 0; c < valores.size(); ++c) {
        // Leaves 1.5 points of padding on each side, matching the offsets ItensDaFolha writes at.
        const float largura = colunas_[c] - 3;
        Ajustado celula{kFonteItem, {}};
        if (static_cast<int>(c) == kColunaDescricao) {
          // The description wraps at 6 pt and never shrinks.
          celula.linhas = pdf_.QuebraLinhas(valores[c].front(), largura, kFonteItem);
        } else {
          std::vector<Ajustado> partes;
          for (const std::string& valor : valores[c]) {
            // A unit may shrink to 3 pt, other values to 4 pt, before they wrap.
            const float piso = static_cast<int>(c) == kColunaUnidade ? kPisoUnidade : kPisoItem;
            partes.push_back(pdf_.AjustaNaLargura(valor, largura, kFonteItem, piso));
            // A cell prints all its parts at the smallest size any of them needed, so commercial
            // and taxable values match.
            celula.tamanho = std::min(celula.tamanho, partes.back().tamanho);
          }
          for (Ajustado& parte : partes)
            for (std::string& linha : parte.linhas) celula.linhas.push_back(std::move(linha));
        }
        // The row is as tall as its tallest cell: its line count times the line spacing of its
        // size.
        altura = std::max(altura, celula.linhas.size() * DocumentoPdf::Entrelinha(celula.tamanho));
        celulas.push_back(std::move(celula));
      }
      celulasDosItens_.push_back(std::move(celulas));
      // Adds two points of padding per row; Pagina and ItensDaFolha both step by this height.
      alturaDosItens_.push_back(altura + 2);
    }
  }

  void PreparaAdicionais() {
    // Joins the taxes line, the complementary information, the fisco's data and the instalments
    // the invoice box cannot hold, each on its own line when present.
    std::string texto = LinhaDeTributos(nota_, opcoes_);
    if (!nota_.infCpl.empty()) texto += (texto.empty() ? "" : "\n") + nota_.infCpl;
    if (!nota_.infAdFisco.empty())
      texto += (texto.empty() ? "" : "\n") + std::string("Inf. fisco: ") + nota_.infAdFisco;
    if (const std::string demais = DemaisDuplicatas(); !demais.empty())
      texto += (texto.empty() ? "" : "\n") + demais;
    // Wrapped to the complementary information box, 70% of the width less 6 points, which is the
    // box Adicionais draws.
    adicionais_ = pdf_.QuebraLinhas(texto, largura_ * 0.7f - 6, kFonteAdicionais);
  }

  float AlturaDoItem(std::size_t i) const { return alturaDosItens_[i]; }

  // Where the first item row starts: below the blocks of the page and the table's titles.
  float TopoDosItens(bool primeira) const {
    // The first page stacks the top stub (when there), header, recipient, invoice, taxes and
    // transport; later pages hold only the header. These sums must match what Desenha draws, in
    // that order.
    const float blocos = primeira ? (CanhotoNoTopo() ? AlturaCanhoto() : 0) + AlturaCabecalho() +
                                        AlturaDestinatario() + AlturaFatura() + AlturaImpostos() +
                                        AlturaTransporte()
                                  : AlturaCabecalho();
    // kTitulosDaTabela covers the 9-point block title and the 12 points of column titles.
    return Topo() - blocos - kTitulosDaTabela;
  }

  // The additional data box's height for the lines still to print: fixed, or, expanded,
  // grown to hold them up to a third of the page.
  float AlturaAdicionais(std::size_t restantes) const {
    if (!opcoes_.expandeAdicionais) return kAlturaAdicionais;
    // Expanded, the box takes 7 points per remaining line plus 14, kept between 72 and a third of
    // the page. For example, 20 lines give 154 points; 50 lines would give 364 but are held to
    // 280.6 on portrait A4.
    return std::clamp(restantes * kEntrelinhaAdicionais + 14, kAlturaAdicionais, alturaPagina_ / 3);
  }

  // Splits the note into pages. Each page first takes its share of additional lines, which fixes
  // its foot, then as many whole items as fit between the table's top and that foot.
  std::vector<Folha> Pagina() const {
    std::vector<Folha> folhas;
    std::size_t item = 0, adicional = 0;
    // Runs at least once, so a note with no items and no additional lines still gets a page.
    do {
      Folha folha;
      const bool primeira = folhas.empty();
      folha.primeiraAdicional = adicional;
      // The first page always has the box, even when empty; a later page has it only while lines
      // remain.
      if (primeira || adicional < adicionais_.size()) {
        folha.alturaAdicionais = AlturaAdicionais(adicionais_.size() - adicional);
        const auto porPagina =
            static_cast<std::size_t>((folha.alturaAdicionais - 10) / kEntrelinhaAdicionais);
        // Clamped, so the last page takes just the lines that are left.
        adicional = std::min(adicionais_.size(), adicional + porPagina);
      }
      folha.ultimaAdicional = adicional;
      // The items' foot is made of the bottom margin (plus the foot stub), the additional box with
      // a 4-point gap, the ISSQN block on the first page, and 10 points of slack.
      const float base = Base(primeira) +
                         (folha.alturaAdicionais > 0 ? folha.alturaAdicionais + 4 : 0) +
                         (primeira ? AlturaIssqn() : 0) + 10;
      float y = TopoDosItens(primeira);
      // Items are taken while the whole row still ends at or above the foot.
      folha.primeiroItem = item;
      while (item < nota_.itens.size() && y - AlturaDoItem(item) >= base) y -= AlturaDoItem(item++);
      // An item taller than a whole page still goes, cut at the page's foot.
      if (item == folha.primeiroItem && item < nota_.itens.size()) ++item;
      folha.ultimoItem = item;
      folhas.push_back(folha);
    } while (item < nota_.itens.size() || adicional < adicionais_.size());
    return folhas;
  }

  // --- drawing --------------------------------------------------------------------------

  int Desenha(const std::vector<Folha>& folhas, const std::string& caminho) {
    for (std::size_t f = 0; f < folhas.size(); ++f) {
      const bool primeira = f == 0;
      pdf_.NovaPagina(larguraPagina_, alturaPagina_);
      // The watermark is drawn first so every later block prints over it.
      MarcaDagua();
      float y = Topo();
      // The top stub returns the y below it, where the header starts.
      if (primeira && CanhotoNoTopo()) y = Canhoto(y, false);
      // The foot stub is drawn from its top, AlturaCanhoto above the bottom margin.
      if (primeira && CanhotoNoRodape()) Canhoto(opcoes_.margemInferior + AlturaCanhoto(), true);
      if (primeira && paisagem_) CanhotoLateral();
      // Each page repeats the header with its own sheet number out of the total.
      y = Cabecalho(y, static_cast<int>(f + 1), static_cast<int>(folhas.size()));
      // Each block returns the y below it, so they run in the order they stack: recipient,
      // invoice, taxes, transport.
      if (primeira) y = Transporte(Impostos(Fatura(Destinatario(y))));
      ItensDaFolha(y, folhas[f]);
      // Pages after the first label their box as a continuation.
      if (folhas[f].alturaAdicionais > 0) Adicionais(folhas[f], Base(primeira), !primeira);
      // The ISSQN block is drawn from its top, 4 points above the additional box; the 4-point gap
      // inside AlturaIssqn falls under its row.
      if (primeira && TemIssqn())
        Issqn(Base(primeira) + folhas[f].alturaAdicionais + 4 + AlturaIssqn());
      // The homologation and authorisation marks come after the table, so they print over it.
      Marcas();
      if (!opcoes_.sistema.empty())
        pdf_.Texto(X0(), opcoes_.margemInferior - 8, 5, opcoes_.sistema);
    }
    pdf_.Salva(caminho);
    return static_cast<int>(folhas.size());
  }

  // A row of captioned boxes with values; widths as fractions of the printable width. A
  // value shrinks, then wraps, to stay in its box; amounts are aligned right.
  float Linha(float y, const std::vector<std::tuple<std::string, std::string, float>>& caixas,
              DocumentoPdf::Alinhamento alinhamento = DocumentoPdf::Alinhamento::Esquerda) {
    float x = X0();
    for (const auto& [legenda, valor, fracao] : caixas) {
      // Each box's width is its fraction of the printable width; every row drawn here uses
      // fractions that add up to 1, so each row spans that width exactly.
      const float w = largura_ * fracao;
      Caixa(x, y - kLinha, w, kLinha, legenda);
      // Below the caption, down to the box's foot.
      const Ajustado texto = pdf_.AjustaNaCaixa(valor, w - 5, kLinha - 8.5f, 7.5f, kPisoValor);
      // Right-aligned values are anchored 2.5 points inside the box's right edge; left-aligned
      // ones 2.5 points inside its left edge.
      pdf_.Escreve(alinhamento == DocumentoPdf::Alinhamento::Direita ? x + w - 2.5f : x + 2.5f, y - 7.5f, texto,
                   alinhamento);
      x += w;
    }
    return y - kLinha;
  }

  // A block title in 6.5 pt bold, taking kTitulo (9) points.
  float Titulo(float y, const std::string& titulo) {
    pdf_.Texto(X0(), y - 7, 6.5f, titulo, true);
    return y - kTitulo;
  }

  // The 40-point stub plus an 8-point band for its cut line.
  static float AlturaCanhoto() { return 48; }
  // The receipt's text, with what the one who signs it checks: date, total and recipient.
  static std::string TextoDoCanhoto(const NotaFiscal& nota) {
    std::string texto = "RECEBEMOS DE " + nota.emitente.xNome +
                        " OS PRODUTOS E/OU SERVIÇOS CONSTANTES DA NOTA FISCAL ELETRÔNICA INDICADA "
                        "AO LADO. EMISSÃO: " + DataDaNota(nota.dhEmi) +
                        " VALOR TOTAL: R$ " + NumeroBrasileiro(nota.vNF, 2);
    const ParticipanteNota& d = nota.destinatario;
    // Adds the recipient's name, and its address only when a street is given.
    if (!d.xNome.empty()) {
      texto += " DESTINATÁRIO: " + d.xNome;
      const EnderecoNota& e = d.endereco;
      if (!e.xLgr.empty())
        texto += " - " + Logradouro(e) + (e.xBairro.empty() ? "" : " " + e.xBairro) +
                 (e.xMun.empty() ? "" : " " + e.xMun) + (e.UF.empty() ? "" : "-" + e.UF);
    }
    return texto;
  }

  // The stub with its top at y; cut off along a dashed line below it, or above it when it
  // sits at the page's foot. Returns where the next block starts.
  float Canhoto(float y, bool rodape) {
    const float h = 40, direita = 100;
    // At the foot the stub sits 8 points lower, so its cut band lies above it.
    if (rodape) y -= AlturaCanhoto() - h;
    // The left part leaves 100 points for the number box. Its upper half holds the receipt text;
    // its lower half holds the date and signature boxes.
    Caixa(X0(), y - h, largura_ - direita, h);
    pdf_.Escreve(X0() + 3, y - 2,
                 pdf_.AjustaNaCaixa(TextoDoCanhoto(nota_), largura_ - direita - 6, h / 2 - 3, 6,
                                    kPisoValor),
                 DocumentoPdf::Alinhamento::Esquerda);
    // The date box is 110 points wide; the signature box takes the rest of the lower half.
    Caixa(X0(), y - h, 110, h / 2, "DATA DE RECEBIMENTO");
    Caixa(X0() + 110, y - h, largura_ - direita - 110, h / 2,
          "IDENTIFICAÇÃO E ASSINATURA DO RECEBEDOR");
    const float xd = X0() + largura_ - direita;
    Caixa(xd, y - h, direita, h);
    pdf_.TextoCentrado(xd + direita / 2, y - 12, 10, "NF-e", true);
    pdf_.TextoCentrado(xd + direita / 2, y - 24, 8, "Nº " + NumeroDaNota(nota_.nNF), true);
    pdf_.TextoCentrado(xd + direita / 2, y - 34, 8, "SÉRIE " + nota_.serie, true);
    // The cut line runs 4 points outside the stub, on the side facing the rest of the page.
    const float corte = rodape ? y + 4 : y - h - 4;
    Tracejado(X0(), corte, X0() + largura_, corte);
    // Only the top placement uses the returned y.
    return y - AlturaCanhoto();
  }

  void Tracejado(float x1, float y1, float x2, float y2) {
    HPDF_Page pagina = pdf_.Pagina();
    // A dash of 3 points on and 3 off, reset afterwards so later strokes are solid.
    const HPDF_UINT16 traco[] = {3};
    HPDF_Page_SetDash(pagina, traco, 1, 0);
    HPDF_Page_MoveTo(pagina, x1, y1);
    HPDF_Page_LineTo(pagina, x2, y2);
    HPDF_Page_Stroke(pagina);
    HPDF_Page_SetDash(pagina, nullptr, 0, 0);
  }

  // Landscape: the stub runs down the left edge, its texts read from the bottom up.
  void CanhotoLateral() {
    const float x = opcoes_.margemEsquerda, base = opcoes_.margemInferior;
    // The strip runs from the bottom margin to the top margin. Its top 100 points hold the number
    // box; its outer 18 points hold the receipt text.
    const float altura = Topo() - base, numero = 100, texto = 18;
    const float w = kCanhotoLateral;
    // Receipt text along the outer side; date and signature boxes beside it.
    Caixa(x, base, w, altura - numero);
    // The lines read upwards, from the strip's outer edge inwards.
    const Ajustado recibo =
        pdf_.AjustaNaCaixa(TextoDoCanhoto(nota_), altura - numero - 8, texto - 3, 6, kPisoValor);
    // At 90 degrees a line's glyphs extend from the baseline towards the outer edge, so the first
    // baseline sits three quarters of the font size inside that edge. The following lines step
    // inwards.
    float tx = x + 2 + recibo.tamanho * 0.75f;
    for (const std::string& l : recibo.linhas) {
      pdf_.TextoGirado(tx, base + 4, recibo.tamanho, l, 90);
      tx += DocumentoPdf::Entrelinha(recibo.tamanho);
    }
    // The date box covers the lowest 120 points; the signature box sits above it, up to the number
    // box.
    Caixa(x + texto, base, w - texto, 120);
    Caixa(x + texto, base + 120, w - texto, altura - numero - 120);
    pdf_.TextoGirado(x + texto + 6, base + 4, 5, "DATA DE RECEBIMENTO", 90);
    pdf_.TextoGirado(x + texto + 6, base + 124, 5, "IDENTIFICAÇÃO E ASSINATURA DO RECEBEDOR", 90);
    // The number box at the top.
    const float yn = base + altura - numero;
    Caixa(x, yn, w, numero);
    pdf_.TextoGirado(x + 14, yn + 8, 10, "NF-e", 90, 0, true);
    pdf_.TextoGirado(x + 26, yn + 8, 7, "Nº " + NumeroDaNota(nota_.nNF), 90, 0, true);
    pdf_.TextoGirado(x + 38, yn + 8, 7, "SÉRIE " + nota_.serie, 90, 0, true);
    // The cut line lies 3 points past the strip, and x0_ starts 3 points after it.
    const float corte = x + w + 3;
    Tracejado(corte, base, corte, Topo());
  }

  // The 96-point identification row plus two 20-point rows: 136 points.
  static float AlturaCabecalho() { return 96 + 2 * kLinha; }
  float Cabecalho(float y, int folha, int folhas) {
    // The key box takes what the other two leave: 567 - 230 - 95 = 242 points on portrait A4 with
    // 5 mm margins.
    const float h = 96, wEmit = 230, wDanfe = 95, wChave = largura_ - wEmit - wDanfe;
    // Issuer.
    Caixa(X0(), y - h, wEmit, h, "IDENTIFICAÇÃO DO EMITENTE");
    // With a logo, it takes the box's left and the texts are centred in what is left.
    float xTexto = X0(), wTexto = wEmit;
    // The logo is centred in a 56-point slot at the box's left and vertically about its middle;
    // the texts then move 62 points to the right.
    if (logo_) {
      pdf_.Imagem(logo_, X0() + 4 + (kLogo - logoLargura_) / 2, y - h / 2 - logoAltura_ / 2 - 2,
                  logoLargura_, logoAltura_);
      xTexto += kLogo + 6;
      wTexto -= kLogo + 6;
    }
    float ty = y - 18;
    int linhasDoNome = 0;
    // The name is set in 9 pt bold, at most three lines, 11 points apart.
    for (const std::string& l : pdf_.QuebraLinhas(nota_.emitente.xNome, wTexto - 8, 9, true)) {
      if (++linhasDoNome > 3) break;
      pdf_.TextoCentrado(xTexto + wTexto / 2, ty, 9, l, true);
      ty -= 11;
    }
    const EnderecoNota& e = nota_.emitente.endereco;
    for (const std::string& l :
         {Logradouro(e), e.xBairro + " - " + CepFormatado(e.CEP), e.xMun + " - " + e.UF,
          e.fone.empty() ? "" : "Fone: " + TelefoneFormatado(e.fone),
          opcoes_.email.empty() ? "" : "E-mail: " + opcoes_.email}) {
      // Address lines wrap at 7 pt. Once the text reaches 4 points above the box's foot, every
      // remaining piece is skipped.
      for (const std::string& parte : pdf_.QuebraLinhas(l, wTexto - 6, 7)) {
        if (ty < y - h + 4) break;
        pdf_.TextoCentrado(xTexto + wTexto / 2, ty, 7, parte);
        ty -= 9;
      }
    }
    // The DANFE box.
    const float xd = X0() + wEmit;
    Caixa(xd, y - h, wDanfe, h);
    pdf_.TextoCentrado(xd + wDanfe / 2, y - 14, 12, "DANFE", true);
    pdf_.TextoCentrado(xd + wDanfe / 2, y - 23, 5.5f, "DOCUMENTO AUXILIAR DA");
    pdf_.TextoCentrado(xd + wDanfe / 2, y - 29, 5.5f, "NOTA FISCAL ELETRÔNICA");
    pdf_.Texto(xd + 6, y - 42, 6.5f, "0 - ENTRADA");
    pdf_.Texto(xd + 6, y - 50, 6.5f, "1 - SAÍDA");
    // The entry/exit type sits in a 16-point square beside its two labels.
    Caixa(xd + 65, y - 53, 16, 16);
    pdf_.TextoCentrado(xd + 73, y - 49, 10, nota_.tpNF, true);
    pdf_.TextoCentrado(xd + wDanfe / 2, y - 66, 8, "Nº " + NumeroDaNota(nota_.nNF), true);
    pdf_.TextoCentrado(xd + wDanfe / 2, y - 76, 8, "SÉRIE " + nota_.serie, true);
    pdf_.TextoCentrado(xd + wDanfe / 2, y - 88, 8,
                       "FOLHA " + std::to_string(folha) + "/" + std::to_string(folhas), true);
    // The key.
    const float xc = xd + wDanfe;
    Caixa(xc, y - h, wChave, h);
    // The bars keep a readable width on a wide page: at most 300 points long.
    const float barras = std::min(wChave - 16, 300.f);
    // The bars run from 8 to 40 points below the top and are at most 300 points long: min(242 -
    // 16, 300) = 226 on portrait A4.
    DesenhaCode128(pdf_.Pagina(), nota_.chave, {xc + (wChave - barras) / 2, y - 40, barras, 32});
    // The 22-point key row sits under the bars.
    Caixa(xc, y - 66, wChave, 22, "CHAVE DE ACESSO");
    pdf_.TextoCentrado(xc + wChave / 2, y - 62, 8, ChaveEmGrupos(nota_.chave), true);
    pdf_.TextoCentrado(xc + wChave / 2, y - 78, 6.5f,
                       "Consulta de autenticidade no portal nacional da NF-e");
    pdf_.TextoCentrado(xc + wChave / 2, y - 86, 6.5f,
                       "www.nfe.fazenda.gov.br/portal ou no site da Sefaz Autorizadora");
    y -= h;
    const std::string protocolo =
        nota_.Autorizada()
            ? nota_.nProt + " - " + DataDaNota(nota_.dhRecbto) + " " + HoraDaNota(nota_.dhRecbto)
            : "SEM AUTORIZAÇÃO DE USO";
    y = Linha(y, {{"NATUREZA DA OPERAÇÃO", nota_.natOp, 0.6f},
                  {"PROTOCOLO DE AUTORIZAÇÃO DE USO", protocolo, 0.4f}});
    return Linha(y, {{"INSCRIÇÃO ESTADUAL", nota_.emitente.IE, 1 / 3.f},
                     {"INSC. ESTADUAL DO SUBST. TRIBUT.", nota_.emitente.IEST, 1 / 3.f},
                     {"CNPJ / CPF", DocumentoFormatado(nota_.emitente.documento), 1 / 3.f}});
  }

  // A title plus three rows: 69 points.
  static float AlturaDestinatario() { return kTitulo + 3 * kLinha; }
  float Destinatario(float y) {
    const ParticipanteNota& d = nota_.destinatario;
    y = Titulo(y, "DESTINATÁRIO / REMETENTE");
    y = Linha(y, {{"NOME / RAZÃO SOCIAL", d.xNome, 0.6f},
                  {"CNPJ / CPF", DocumentoFormatado(d.documento), 0.25f},
                  {"DATA DA EMISSÃO", DataDaNota(nota_.dhEmi), 0.15f}});
    y = Linha(y, {{"ENDEREÇO", Logradouro(d.endereco), 0.5f},
                  {"BAIRRO / DISTRITO", d.endereco.xBairro, 0.25f},
                  {"CEP", CepFormatado(d.endereco.CEP), 0.1f},
                  {"DATA DA SAÍDA/ENTRADA", DataDaNota(nota_.dhSaiEnt), 0.15f}});
    y = Linha(y, {{"MUNICÍPIO", d.endereco.xMun, 0.4f},
                  {"FONE / FAX", TelefoneFormatado(d.endereco.fone), 0.2f},
                  {"UF", d.endereco.UF, 0.05f},
                  {"INSCRIÇÃO ESTADUAL", d.IE, 0.2f},
                  {"HORA DA SAÍDA", HoraDaNota(nota_.dhSaiEnt), 0.15f}});
    return y;
  }

  // The invoice (number, original value, discount, net value) over its instalments, up to
  // three rows of them; the instalments beyond go on in the additional data.
  static constexpr float kLarguraDuplicata = 92, kAlturaDuplicata = 18;
  // Instalment cells are 92 by 18 points, with at most three rows of them in the box.
  static constexpr std::size_t kLinhasDeDuplicatas = 3;
  bool TemFatura() const {
    // Shown only when enabled and there are instalments or invoice data.
    return opcoes_.exibeFatura && (!nota_.duplicatas.empty() || TemDadosDaFatura());
  }
  bool TemDadosDaFatura() const {
    return !nota_.nFat.empty() || !nota_.vOrig.empty() || !nota_.vLiq.empty();
  }
  std::size_t DuplicatasPorLinha() const {
    // Counts whole instalments per row after 6 points of padding, at least one. On portrait A4,
    // (567 - 6) / 92 = 6.1, so 6 fit per row and 18 in the box.
    return std::max<std::size_t>(1, static_cast<std::size_t>((largura_ - 6) / kLarguraDuplicata));
  }
  std::size_t DuplicatasNoQuadro() const {
    return std::min(nota_.duplicatas.size(), DuplicatasPorLinha() * kLinhasDeDuplicatas);
  }
  static std::string Duplicata(const DuplicataNota& d) {
    return "Nº " + d.nDup + "  Venc. " + DataDaNota(d.dVenc) + "\nValor R$ " +
           NumeroBrasileiro(d.vDup, 2);
  }
  float AlturaFatura() const {
    if (!TemFatura()) return 0;
    // Rows are rounded up: 7 instalments at 6 a row take 2 rows; 20 are held to 18, which take 3
    // rows.
    const std::size_t linhas = (DuplicatasNoQuadro() + DuplicatasPorLinha() - 1) / DuplicatasPorLinha();
    // For example, with invoice data and 2 rows: 9 + 20 + 36 = 65 points, the same height Fatura
    // draws.
    return kTitulo + (TemDadosDaFatura() ? kLinha : 0) + linhas * kAlturaDuplicata;
  }
  float Fatura(float y) {
    if (!TemFatura()) return y;
    y = Titulo(y, "FATURA / DUPLICATAS");
    // Empty amounts print as zero.
    const auto r = [](const std::string& v) { return NumeroBrasileiro(v.empty() ? "0" : v, 2); };
    if (TemDadosDaFatura())
      y = Linha(y, {{"NÚMERO DA FATURA", nota_.nFat, 0.25f},
                    {"VALOR ORIGINAL", r(nota_.vOrig), 0.25f},
                    {"DESCONTO", r(nota_.vDescFat), 0.25f},
                    {"VALOR LÍQUIDO", r(nota_.vLiq), 0.25f}},
                DocumentoPdf::Alinhamento::Direita);
    const std::size_t porLinha = DuplicatasPorLinha(), noQuadro = DuplicatasNoQuadro();
    // Each row is a full-width box; its instalments sit at 92-point steps, starting 3 points in.
    for (std::size_t i = 0; i < noQuadro; i += porLinha) {
      Caixa(X0(), y - kAlturaDuplicata, largura_, kAlturaDuplicata);
      float x = X0() + 3;
      for (std::size_t j = i; j < std::min(noQuadro, i + porLinha); ++j) {
        pdf_.Escreve(x, y - 2,
                     pdf_.AjustaNaCaixa(Duplicata(nota_.duplicatas[j]), kLarguraDuplicata - 4,
                                        kAlturaDuplicata - 3, 6, kPisoItem),
                     DocumentoPdf::Alinhamento::Esquerda);
        x += kLarguraDuplicata;
      }
      y -= kAlturaDuplicata;
    }
    return y;
  }

  // The instalments the invoice's box does not hold, for the additional data.
  std::string DemaisDuplicatas() const {
    // Empty when the box holds every instalment or when the block is hidden.
    if (!TemFatura() || DuplicatasNoQuadro() == nota_.duplicatas.size()) return "";
    std::string texto = "DUPLICATAS (CONTINUAÇÃO):";
    for (std::size_t i = DuplicatasNoQuadro(); i < nota_.duplicatas.size(); ++i) {
      const DuplicataNota& d = nota_.duplicatas[i];
      texto += " Nº " + d.nDup + " Venc. " + DataDaNota(d.dVenc) + " Valor R$ " +
               NumeroBrasileiro(d.vDup, 2) + ";";
    }
    return texto;
  }

  static float AlturaImpostos() { return kTitulo + 2 * kLinha; }
  float Impostos(float y) {
    y = Titulo(y, "CÁLCULO DO IMPOSTO");
    const auto r = [](const std::string& v) { return NumeroBrasileiro(v.empty() ? "0" : v, 2); };
    std::vector<std::tuple<std::string, std::string, float>> primeira = {
        {"BASE DE CÁLC. DO ICMS", r(nota_.vBC), 0},
        {"VALOR DO ICMS", r(nota_.vICMS), 0},
        {"BASE DE CÁLC. ICMS S.T.", r(nota_.vBCST), 0},
        {"VALOR DO ICMS SUBST.", r(nota_.vST), 0}};
    // The approximate taxes have their box when the XML gives them, never a made-up zero.
    if (!nota_.vTotTrib.empty())
      primeira.emplace_back("V. APROX. DOS TRIBUTOS", r(nota_.vTotTrib), 0);
    primeira.emplace_back("V. TOTAL PRODUTOS", r(nota_.vProd), 0);
    // The first row's boxes share the width equally: six boxes with vTotTrib, five without it.
    for (auto& caixa : primeira) std::get<2>(caixa) = 1.0f / primeira.size();
    y = Linha(y, primeira, DocumentoPdf::Alinhamento::Direita);
    y = Linha(y, {{"VALOR DO FRETE", r(nota_.vFrete), 1 / 6.f},
                  {"VALOR DO SEGURO", r(nota_.vSeg), 1 / 6.f},
                  {"DESCONTO", r(nota_.vDesc), 1 / 6.f},
                  {"OUTRAS DESPESAS", r(nota_.vOutro), 1 / 6.f},
                  {"VALOR TOTAL IPI", r(nota_.vIPI), 1 / 6.f},
                  {"V. TOTAL DA NOTA", r(nota_.vNF), 1 / 6.f}},
              DocumentoPdf::Alinhamento::Direita);
    return y;
  }

  static float AlturaTransporte() { return kTitulo + 3 * kLinha; }
  float Transporte(float y) {
    const ParticipanteNota& t = nota_.transportadora;
    y = Titulo(y, "TRANSPORTADOR / VOLUMES TRANSPORTADOS");
    y = Linha(y, {{"NOME / RAZÃO SOCIAL", t.xNome, 0.35f},
                  {"FRETE POR CONTA", ModalidadeDoFrete(nota_.modFrete), 0.15f},
                  {"PLACA DO VEÍCULO", nota_.placa, 0.15f},
                  {"UF", nota_.placaUF, 0.05f},
                  {"CNPJ / CPF", DocumentoFormatado(t.documento), 0.3f}});
    y = Linha(y, {{"ENDEREÇO", t.endereco.xLgr, 0.45f},
                  {"MUNICÍPIO", t.endereco.xMun, 0.3f},
                  {"UF", t.endereco.UF, 0.05f},
                  {"INSCRIÇÃO ESTADUAL", t.IE, 0.2f}});
    // Only the first volume is shown; with no volumes, its fields stay empty.
    const VolumeNota v = nota_.volumes.empty() ? VolumeNota{} : nota_.volumes.front();
    return Linha(y, {{"QUANTIDADE", v.qVol, 1 / 6.f},
                     {"ESPÉCIE", v.esp, 1 / 6.f},
                     {"MARCA", v.marca, 1 / 6.f},
                     {"NUMERAÇÃO", v.nVol, 1 / 6.f},
                     {"PESO BRUTO", NumeroBrasileiro(v.pesoB, 3), 1 / 6.f},
                     {"PESO LÍQUIDO", NumeroBrasileiro(v.pesoL, 3), 1 / 6.f}});
  }

  // The tax situation column's title: the simple national regime's issuers give a CSOSN.
  std::string TituloDaColuna(std::size_t c) const {
    // CRT 1 or 4 titles the column O/CSOSN.
    if (static_cast<int>(c) == kColunaSituacao && (nota_.CRT == "1" || nota_.CRT == "4"))
      return "O/CSOSN";
    return kColunas[c].titulo;
  }

  void ItensDaFolha(float y, const Folha& folha) {
    y = Titulo(y, "DADOS DOS PRODUTOS / SERVIÇOS");
    const float topo = y;
    float x = X0();
    for (std::size_t c = 0; c < std::size(kColunas); ++c) {
      // Titles fit their column less 2 points and 11 points of height, starting at 5 pt and
      // shrinking down to 3.5.
      const Ajustado titulo = pdf_.AjustaNaCaixa(TituloDaColuna(c), colunas_[c] - 2, 11, 5, 3.5f);
      // The title block's height, used to centre it vertically about 6 points below the block
      // title.
      const float alturaDoTitulo =
          titulo.linhas.size() * DocumentoPdf::Entrelinha(titulo.tamanho) - 0.2f * titulo.tamanho;
      pdf_.Escreve(x + colunas_[c] / 2, y - 6 + alturaDoTitulo / 2, titulo, DocumentoPdf::Alinhamento::Centro);
      x += colunas_[c];
    }
    // Steps past the 12 points of column titles; the rule under them is drawn next.
    y -= 12;
    HPDF_Page pagina = pdf_.Pagina();
    HPDF_Page_MoveTo(pagina, X0(), y);
    HPDF_Page_LineTo(pagina, X0() + largura_, y);
    HPDF_Page_Stroke(pagina);
    for (std::size_t i = folha.primeiroItem; i < folha.ultimoItem; ++i) {
      x = X0();
      for (std::size_t c = 0; c < std::size(kColunas); ++c) {
        const bool aEsquerda = c == 0 || static_cast<int>(c) == kColunaDescricao;
        // Code and description align left, 1.5 points in; the other columns align right, 1.5
        // points before their edge.
        pdf_.Escreve(aEsquerda ? x + 1.5f : x + colunas_[c] - 1.5f, y - 1,
                     celulasDosItens_[i][c], aEsquerda ? DocumentoPdf::Alinhamento::Esquerda : DocumentoPdf::Alinhamento::Direita, false,
                     opcoes_.margemInferior);
        x += colunas_[c];
      }
      // Rows step by the height PreparaItens planned, the same height Pagina counted.
      y -= AlturaDoItem(i);
      // A light rule between items, so that a row of fifteen columns reads across.
      if (i + 1 < folha.ultimoItem) {
        // A thin grey rule; the stroke colour returns to black afterwards.
        HPDF_Page_SetLineWidth(pagina, 0.2f);
        HPDF_Page_SetGrayStroke(pagina, 0.6f);
        HPDF_Page_MoveTo(pagina, X0(), y);
        HPDF_Page_LineTo(pagina, X0() + largura_, y);
        HPDF_Page_Stroke(pagina);
        HPDF_Page_SetGrayStroke(pagina, 0);
      }
    }
    // The table's frame and its column rules down to where its items end.
    Caixa(X0(), y, largura_, topo - y);
    x = X0();
    // The frame runs from the titles' top to the last row. One rule goes between each pair of
    // columns, and all are stroked together.
    for (std::size_t c = 0; c + 1 < std::size(kColunas); ++c) {
      x += colunas_[c];
      HPDF_Page_MoveTo(pagina, x, topo);
      HPDF_Page_LineTo(pagina, x, y);
    }
    HPDF_Page_Stroke(pagina);
  }

  // Services taxed by the municipality, between the products and the additional data.
  bool TemIssqn() const { return std::atof(nota_.vServ.c_str()) > 0; }
  // A title, a row and a 4-point gap make 33 points, or 0 when there are no services.
  float AlturaIssqn() const { return TemIssqn() ? kTitulo + kLinha + 4 : 0; }
  void Issqn(float y) {
    const auto r = [](const std::string& v) { return NumeroBrasileiro(v.empty() ? "0" : v, 2); };
    y = Titulo(y, "CÁLCULO DO ISSQN");
    Linha(y, {{"INSCRIÇÃO MUNICIPAL", nota_.emitente.IM, 0.25f},
              {"VALOR TOTAL DOS SERVIÇOS", r(nota_.vServ), 0.25f},
              {"BASE DE CÁLCULO DO ISSQN", r(nota_.vBCISS), 0.25f},
              {"VALOR DO ISSQN", r(nota_.vISS), 0.25f}},
          DocumentoPdf::Alinhamento::Direita);
  }

  void Adicionais(const Folha& folha, float base, bool continuacao) {
    // The box's top; the block title sits 2 points above it.
    const float y = base + folha.alturaAdicionais;
    pdf_.Texto(X0(), y + 2, 6.5f,
               continuacao ? "DADOS ADICIONAIS (CONTINUAÇÃO)" : "DADOS ADICIONAIS", true);
    const float w = largura_ * 0.7f;
    // Both boxes stop 2 points short of the planned height. The complementary box takes 70% of the
    // width, as the wrap width in PreparaAdicionais assumes.
    Caixa(X0(), base, w, folha.alturaAdicionais - 2, "INFORMAÇÕES COMPLEMENTARES");
    Caixa(X0() + w, base, largura_ - w, folha.alturaAdicionais - 2, "RESERVADO AO FISCO");
    // The first line sits 15 points under the box's top, clear of its caption; each later line is
    // 7 points lower.
    float ty = y - 15;
    for (std::size_t l = folha.primeiraAdicional; l < folha.ultimaAdicional; ++l) {
      pdf_.Texto(X0() + 3, ty, kFonteAdicionais, adicionais_[l]);
      ty -= kEntrelinhaAdicionais;
    }
  }

  void Marcas() {
    // The marks are centred on the printable width, below the page's middle.
    const float cx = X0() + largura_ / 2, cy = alturaPagina_ / 2;
    if (nota_.tpAmb == "2") pdf_.TextoCentrado(cx, cy - 120, 28, "SEM VALOR FISCAL", true);
    if (!nota_.Autorizada())
      pdf_.TextoCentrado(cx, cy - 150, 12, "NF-e SEM PROTOCOLO DE AUTORIZAÇÃO", true);
  }

  // The watermark, in light grey across the page's diagonal, under everything else.
  void MarcaDagua() {
    if (opcoes_.marcaDagua.empty()) return;
    // Steeper on portrait pages (55 degrees) than on landscape ones (30).
    const float graus = paisagem_ ? 30 : 55, tamanho = 40;
    const float meia = pdf_.Largura(opcoes_.marcaDagua, tamanho, true) / 2;
    const float c = std::cos(graus * 3.14159265f / 180), s = std::sin(graus * 3.14159265f / 180);
    // The start is set back half the text's width along the angle and a third of the font size
    // across it, so the text's middle lands on the page's centre.
    pdf_.TextoGirado(larguraPagina_ / 2 - meia * c + tamanho / 3 * s,
                     alturaPagina_ / 2 - meia * s - tamanho / 3 * c, tamanho, opcoes_.marcaDagua,
                     graus, 0.8f, true);
  }

  const NotaFiscal& nota_;
  OpcoesDanfe opcoes_;
  bool paisagem_;
  float larguraPagina_, alturaPagina_;
  float x0_, largura_;
  std::vector<float> colunas_;
  DocumentoPdf pdf_;
  // Null without a logo; Cabecalho tests it.
  HPDF_Image logo_ = nullptr;
  float logoLargura_ = 0, logoAltura_ = 0;
  // Per item and per column, the fitted text PreparaItens leaves for ItensDaFolha.
  std::vector<std::vector<Ajustado>> celulasDosItens_;
  std::vector<float> alturaDosItens_;
  // The additional lines, wrapped once; each Folha names its range of them.
  std::vector<std::string> adicionais_;
};

}  // namespace

// The constructor throws on margins that are too wide, before anything is written.
int GeraDanfe(const NotaFiscal& nota, const OpcoesDanfe& opcoes, const std::string& caminho) {
  return DesenhoDanfe(nota, opcoes).Gera(caminho);
}

}  // namespace velkor
