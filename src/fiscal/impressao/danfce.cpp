#include "fiscal/impressao/danfce.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "fiscal/impressao/codigo_barras.h"
#include "fiscal/impressao/documento_pdf.h"
#include "fiscal/impressao/imagem_logo.h"
#include "fiscal/impressao/formatos_nota.h"

namespace velkor {
namespace {

constexpr float kPontosPorMm = 72 / 25.4f;
constexpr float kLarguraMinimaMm = 48, kLarguraMaximaMm = 112, kMargemMaximaMm = 10;
constexpr float kAlturaMaximaDaPagina = 14400;  // the tallest page libharu writes
constexpr float kFonteMinima = 6;
constexpr float kFolga = 3;  // blank between columns and between a label and its value
// The least share of the printable width the description keeps in a row of columns; below
// it, the items go on two lines (58 mm rolls, long product codes).
constexpr float kDescricaoEmColunas = 0.4f;
// The QR code's side: 35 mm on an 80 mm roll, never under 25 mm nor over 40 mm.
constexpr float kLadoQrPorLargura = 35.0f / 80, kLadoQrMinimoMm = 25, kLadoQrMaximoMm = 40;
// Its quiet zone: four modules of the smallest symbol (21 modules) at that side.
constexpr float kZonaDeSilencioPorLado = 4.0f / 21;

const char* NomeDoPagamento(const std::string& tPag) {
  static const std::pair<const char*, const char*> kFormas[] = {
      {"01", "Dinheiro"},          {"02", "Cheque"},
      {"03", "Cartão de Crédito"}, {"04", "Cartão de Débito"},
      {"05", "Crédito Loja"},      {"10", "Vale Alimentação"},
      {"11", "Vale Refeição"},     {"12", "Vale Presente"},
      {"13", "Vale Combustível"},  {"15", "Boleto Bancário"},
      {"16", "Depósito Bancário"}, {"17", "PIX"},
      {"18", "Transferência"},     {"19", "Programa de fidelidade"},
      {"90", "Sem pagamento"},     {"99", "Outros"}};
  for (const auto& [codigo, nome] : kFormas)
    if (tPag == codigo) return nome;
  return nullptr;
}

std::string FormaDePagamento(const std::string& tPag) {
  const char* nome = NomeDoPagamento(tPag);
  return nome ? nome : "Forma de pagamento " + tPag;
}

// A value with `maximo` decimals whose trailing zeros are dropped down to `minimo` decimals.
std::string Decimais(const std::string& valor, int minimo, int maximo) {
  std::string texto = NumeroBrasileiro(valor, maximo);
  const std::size_t virgula = texto.find(',');
  if (virgula == std::string::npos || texto == valor) return texto;
  std::size_t fim = texto.size();
  while (fim > virgula + 1 + minimo && texto[fim - 1] == '0') --fim;
  if (fim == virgula + 1) fim = virgula;
  return texto.substr(0, fim);
}

bool Zero(const std::string& valor) {
  return valor.empty() || std::strtod(valor.c_str(), nullptr) == 0;
}

std::string Junta(const std::vector<std::string>& partes, const std::string& separador) {
  std::string texto;
  for (const std::string& parte : partes)
    if (!parte.empty()) texto += (texto.empty() ? "" : separador) + parte;
  return texto;
}

std::string Endereco(const EnderecoNota& e) {
  const std::string rua = Junta({e.xLgr, e.nro, e.xCpl}, ", ");
  return Junta({rua, e.xBairro, Junta({e.xMun, e.UF}, "/"), e.CEP.empty() ? "" : "CEP " + e.CEP,
                e.fone.empty() ? "" : "Fone " + e.fone},
               " - ");
}

// CPF and CNPJ told apart by their length; anything else is a foreigner's document.
std::string DocumentoDoConsumidor(const std::string& documento) {
  if (documento.empty()) return "";
  const char* tipo = documento.size() == 11   ? "CPF: "
                     : documento.size() == 14 ? "CNPJ: "
                                              : "Id. Estrangeiro: ";
  return tipo + DocumentoFormatado(documento);
}

using Alinhamento = DocumentoPdf::Alinhamento;

// A piece of the printout that never splits between pages: its height, and how it is drawn
// below the top it is given.
struct Faixa {
  float altura;
  std::function<void(float topo)> desenha;
};

// What an item shows, formatted.
struct CamposDoItem {
  std::string codigo, descricao, quantidade, unidade, unitario, total;
};

class DesenhoDanfce {
 public:
  DesenhoDanfce(const NotaFiscal& nota, const OpcoesDanfce& opcoes)
      : nota_(nota),
        opcoes_(opcoes),
        largura_(opcoes.largura_mm * kPontosPorMm),
        margem_(opcoes.margem_mm * kPontosPorMm),
        util_(largura_ - 2 * margem_),
        // 6.5 pt on a 58 mm roll, 7.5 pt on 80 mm.
        fonte_(std::clamp(6.5f + (opcoes.largura_mm - 58) / 22, kFonteMinima, 8.0f)) {}

  // The strips are laid out and measured first, then cut into pages and drawn.
  int Gera(const std::string& caminho) {
    Emitente();
    Separador();
    Titulo();
    Separador();
    Itens();
    Separador();
    Totais();
    Separador();
    Consulta();
    Separador();
    Consumidor();
    Separador();
    Identificacao();
    QrCode();
    Adicionais();
    return Desenha(caminho);
  }

 private:
  float X0() const { return margem_; }
  float X1() const { return largura_ - margem_; }
  static float Entrelinha(float tamanho) { return tamanho * 1.25f; }
  static float Base(float topo, float tamanho) { return topo - tamanho; }
  float Menor() const { return std::max(kFonteMinima, fonte_ - 0.5f); }

  void Acrescenta(float altura, std::function<void(float)> desenha) {
    faixas_.push_back({altura, std::move(desenha)});
  }

  // --- strips ---------------------------------------------------------------------------

  // The text wrapped to the printable width, a strip per line.
  void Linhas(const std::string& texto, Alinhamento alinhamento, float tamanho,
              bool negrito = false) {
    if (texto.empty()) return;
    for (std::string& linha : pdf_.QuebraLinhas(texto, util_, tamanho, negrito))
      Acrescenta(Entrelinha(tamanho),
                 [this, linha = std::move(linha), alinhamento, tamanho, negrito](float topo) {
                   const float y = Base(topo, tamanho);
                   if (alinhamento == Alinhamento::Esquerda)
                     pdf_.Texto(X0(), y, tamanho, linha, negrito);
                   else
                     pdf_.TextoCentrado(largura_ / 2, y, tamanho, linha, negrito);
                 });
  }

  // A label at the left and its value at the right of the same line; a label too long for
  // the room the value leaves wraps below.
  void Par(const std::string& rotulo, const std::string& valor, bool negrito = false) {
    const float t = fonte_;
    const float livre = std::max(util_ - pdf_.Largura(valor, t, negrito) - kFolga, util_ / 3);
    const std::vector<std::string> linhas = pdf_.QuebraLinhas(rotulo, livre, t, negrito);
    for (std::size_t i = 0; i < linhas.size(); ++i)
      Acrescenta(Entrelinha(t), [this, t, negrito, linha = linhas[i],
                                 direita = i == 0 ? valor : std::string()](float topo) {
        pdf_.Texto(X0(), Base(topo, t), t, linha, negrito);
        pdf_.TextoADireita(X1(), Base(topo, t), t, direita, negrito);
      });
  }

  void Separador() {
    Acrescenta(Entrelinha(fonte_) * 0.6f, [this](float topo) {
      HPDF_Page pagina = pdf_.Pagina();
      const float y = topo - Entrelinha(fonte_) * 0.3f;
      const HPDF_UINT16 traco[] = {2};
      HPDF_Page_SetLineWidth(pagina, 0.4f);
      HPDF_Page_SetDash(pagina, traco, 1, 0);
      HPDF_Page_MoveTo(pagina, X0(), y);
      HPDF_Page_LineTo(pagina, X1(), y);
      HPDF_Page_Stroke(pagina);
      HPDF_Page_SetDash(pagina, nullptr, 0, 0);
    });
  }

  // --- sections -------------------------------------------------------------------------

  // The logo centred above the issuer, at most 20 mm tall and the printable width wide.
  void Logo() {
    const ImagemLogo imagem = LeImagemLogo(opcoes_.logo);
    HPDF_Image logo = pdf_.CarregaImagem(imagem.rgb, imagem.largura, imagem.altura);
    const float escala = std::min(util_ / static_cast<float>(imagem.largura),
                                  20 * kPontosPorMm / static_cast<float>(imagem.altura));
    const float w = imagem.largura * escala, h = imagem.altura * escala;
    Acrescenta(h + 2, [this, logo, w, h](float topo) {
      pdf_.Imagem(logo, X0() + (util_ - w) / 2, topo - h, w, h);
    });
  }

  void Emitente() {
    if (!opcoes_.logo.empty()) Logo();
    const ParticipanteNota& e = nota_.emitente;
    Linhas(e.xNome, Alinhamento::Centro, fonte_ + 1, true);
    Linhas(Junta({e.documento.empty() ? "" : "CNPJ: " + DocumentoFormatado(e.documento),
                  e.IE.empty() ? "" : "IE: " + e.IE},
                 " "),
           Alinhamento::Centro, fonte_);
    Linhas(Endereco(e.endereco), Alinhamento::Centro, fonte_);
  }

  void Titulo() {
    Linhas("DANFE NFC-e - Documento Auxiliar da Nota Fiscal de Consumidor Eletrônica",
           Alinhamento::Centro, fonte_, true);
  }

  void Itens() {
    std::vector<CamposDoItem> itens;
    for (const ItemNota& i : nota_.itens)
      itens.push_back({i.cProd, i.xProd, Decimais(i.qCom, 0, 4), i.uCom, Decimais(i.vUnCom, 2, 4),
                       NumeroBrasileiro(i.vProd, 2)});
    // Each number column as wide as its widest value, so that no number is ever split; the
    // description takes what remains, or a line of its own on narrow rolls.
    const auto maior = [&](const char* titulo, std::string CamposDoItem::*campo) {
      float w = pdf_.Largura(titulo, Menor(), true);
      for (const CamposDoItem& c : itens) w = std::max(w, pdf_.Largura(c.*campo, fonte_));
      return w;
    };
    Colunas colunas;
    colunas.codigo = maior("CÓDIGO", &CamposDoItem::codigo);
    colunas.quantidade = maior("QTD", &CamposDoItem::quantidade);
    colunas.unidade = maior("UN", &CamposDoItem::unidade);
    colunas.unitario = maior("V.UNIT", &CamposDoItem::unitario);
    colunas.total = maior("V.TOTAL", &CamposDoItem::total);
    colunas.descricao = util_ - colunas.codigo - colunas.quantidade - colunas.unidade -
                        colunas.unitario - colunas.total - 5 * kFolga;
    if (colunas.descricao >= util_ * kDescricaoEmColunas)
      ItensEmColunas(itens, colunas);
    else
      ItensEmDuasLinhas(itens);
  }

  struct Colunas {
    float codigo = 0, descricao = 0, quantidade = 0, unidade = 0, unitario = 0, total = 0;
  };

  // One row per item: code and description wrapped in their columns, numbers on the first line.
  void ItensEmColunas(const std::vector<CamposDoItem>& itens, const Colunas& c) {
    const float xDescricao = X0() + c.codigo + kFolga;
    const float xQuantidade = xDescricao + c.descricao + kFolga + c.quantidade;  // right edge
    const float xUnidade = xQuantidade + kFolga;
    const float xUnitario = xUnidade + c.unidade + kFolga + c.unitario;  // right edge
    const float t = fonte_, tt = Menor();
    Acrescenta(Entrelinha(tt), [=, this](float topo) {
      const float y = Base(topo, tt);
      pdf_.Texto(X0(), y, tt, "CÓDIGO", true);
      pdf_.Texto(xDescricao, y, tt, "DESCRIÇÃO", true);
      pdf_.TextoADireita(xQuantidade, y, tt, "QTD", true);
      pdf_.Texto(xUnidade, y, tt, "UN", true);
      pdf_.TextoADireita(xUnitario, y, tt, "V.UNIT", true);
      pdf_.TextoADireita(X1(), y, tt, "V.TOTAL", true);
    });
    for (const CamposDoItem& item : itens) {
      const std::vector<std::string> codigo = pdf_.QuebraLinhas(item.codigo, c.codigo, t);
      const std::vector<std::string> descricao = pdf_.QuebraLinhas(item.descricao, c.descricao, t);
      const std::size_t linhas = std::max(codigo.size(), descricao.size());
      Acrescenta(linhas * Entrelinha(t), [=, this](float topo) {
        for (std::size_t l = 0; l < linhas; ++l) {
          const float y = Base(topo - l * Entrelinha(t), t);
          if (l < codigo.size()) pdf_.Texto(X0(), y, t, codigo[l]);
          if (l < descricao.size()) pdf_.Texto(xDescricao, y, t, descricao[l]);
        }
        // The numbers after the whole description: text extraction reads it unbroken.
        const float y = Base(topo, t);
        pdf_.TextoADireita(xQuantidade, y, t, item.quantidade);
        pdf_.Texto(xUnidade, y, t, item.unidade);
        pdf_.TextoADireita(xUnitario, y, t, item.unitario);
        pdf_.TextoADireita(X1(), y, t, item.total);
      });
    }
  }

  // Code and description on lines of their own, then quantity, unit and unit value at the
  // left and the item's total at the right (below them when the line cannot hold both).
  void ItensEmDuasLinhas(const std::vector<CamposDoItem>& itens) {
    const float t = fonte_, tt = Menor();
    Acrescenta(2 * Entrelinha(tt), [=, this](float topo) {
      pdf_.Texto(X0(), Base(topo, tt), tt, "CÓDIGO DESCRIÇÃO", true);
      const float y = Base(topo - Entrelinha(tt), tt);
      pdf_.Texto(X0(), y, tt, "QTD UN x V.UNIT", true);
      pdf_.TextoADireita(X1(), y, tt, "V.TOTAL", true);
    });
    for (const CamposDoItem& item : itens) {
      std::vector<std::string> esquerda =
          pdf_.QuebraLinhas(Junta({item.codigo, item.descricao}, " "), util_, t);
      const std::string valores = Junta({item.quantidade, item.unidade, "x", item.unitario}, " ");
      const bool totalAoLado =
          pdf_.Largura(valores, t) + kFolga + pdf_.Largura(item.total, t) <= util_;
      for (std::string& linha : pdf_.QuebraLinhas(valores, util_, t))
        esquerda.push_back(std::move(linha));
      const std::size_t linhas = esquerda.size() + (totalAoLado ? 0 : 1);
      Acrescenta(linhas * Entrelinha(t), [=, this](float topo) {
        for (std::size_t l = 0; l < esquerda.size(); ++l)
          pdf_.Texto(X0(), Base(topo - l * Entrelinha(t), t), t, esquerda[l]);
        pdf_.TextoADireita(X1(), Base(topo - (linhas - 1) * Entrelinha(t), t), t, item.total);
      });
    }
  }

  void Totais() {
    const auto valor = [](const std::string& v) {
      return NumeroBrasileiro(v.empty() ? "0" : v, 2);
    };
    Par("QTD. TOTAL DE ITENS", std::to_string(nota_.itens.size()));
    Par("VALOR TOTAL R$", valor(nota_.vProd));
    const std::pair<const char*, std::string> ajustes[] = {{"FRETE R$", nota_.vFrete},
                                                           {"SEGURO R$", nota_.vSeg},
                                                           {"OUTRAS DESPESAS R$", nota_.vOutro},
                                                           {"DESCONTOS R$", nota_.vDesc}};
    for (const auto& [rotulo, v] : ajustes)
      if (!Zero(v)) Par(rotulo, valor(v));
    Par("VALOR A PAGAR R$", valor(nota_.vNF), true);
    Par("FORMA DE PAGAMENTO", "VALOR PAGO R$", true);
    for (const auto& [tPag, vPag] : nota_.pagamentos) Par(FormaDePagamento(tPag), valor(vPag));
    Par("TROCO R$", valor(nota_.vTroco));
    if (!Zero(nota_.vTotTrib))
      Par("Tributos totais incidentes (Lei Federal 12.741/2012) R$", valor(nota_.vTotTrib));
  }

  void Consulta() {
    Linhas("Consulte pela Chave de Acesso em", Alinhamento::Centro, fonte_, true);
    for (const std::string& linha : QuebraEndereco(nota_.urlChave))
      Linhas(linha, Alinhamento::Centro, fonte_);
    // A key too wide for the roll goes on two lines of six and five groups.
    const std::string chave = ChaveEmGrupos(nota_.chave);
    if (pdf_.Largura(chave, fonte_) <= util_ || nota_.chave.size() <= 24) {
      Linhas(chave, Alinhamento::Centro, fonte_);
    } else {
      Linhas(ChaveEmGrupos(nota_.chave.substr(0, 24)), Alinhamento::Centro, fonte_);
      Linhas(ChaveEmGrupos(nota_.chave.substr(24)), Alinhamento::Centro, fonte_);
    }
  }

  // A web address wider than the roll broken after its slashes (by characters only where a
  // piece between slashes is itself too wide).
  std::vector<std::string> QuebraEndereco(const std::string& url) const {
    std::vector<std::string> linhas;
    std::string linha;
    float larguraDaLinha = 0;  // the pieces' widths add up: none is measured twice
    for (std::size_t inicio = 0; inicio < url.size();) {
      const std::size_t barra = url.find('/', inicio);
      const std::size_t fim = barra == std::string::npos ? url.size() : barra + 1;
      const std::string pedaco = url.substr(inicio, fim - inicio);
      const float larguraDoPedaco = pdf_.Largura(pedaco, fonte_);
      if (!linha.empty() && larguraDaLinha + larguraDoPedaco > util_) {
        linhas.push_back(linha);
        linha.clear();
        larguraDaLinha = 0;
      }
      linha += pedaco;
      larguraDaLinha += larguraDoPedaco;
      inicio = fim;
    }
    if (!linha.empty()) linhas.push_back(linha);
    return linhas;
  }

  void Consumidor() {
    const ParticipanteNota& d = nota_.destinatario;
    if (d.documento.empty() && d.xNome.empty()) {
      Linhas("CONSUMIDOR NÃO IDENTIFICADO", Alinhamento::Centro, fonte_, true);
      return;
    }
    Linhas("CONSUMIDOR", Alinhamento::Centro, fonte_, true);
    Linhas(DocumentoDoConsumidor(d.documento), Alinhamento::Centro, fonte_);
    Linhas(d.xNome, Alinhamento::Centro, fonte_);
    Linhas(Endereco(d.endereco), Alinhamento::Centro, fonte_);
  }

  void Identificacao() {
    Linhas(Junta({"NFC-e nº " + nota_.nNF, "Série " + nota_.serie, DataDaNota(nota_.dhEmi),
                  HoraDaNota(nota_.dhEmi)},
                 " "),
           Alinhamento::Centro, fonte_, true);
    if (nota_.Autorizada()) {
      Linhas("Protocolo de autorização: " + nota_.nProt, Alinhamento::Centro, fonte_);
      Linhas("Data de autorização: " +
                 Junta({DataDaNota(nota_.dhRecbto), HoraDaNota(nota_.dhRecbto)}, " "),
             Alinhamento::Centro, fonte_);
    } else {
      Linhas("NFC-e SEM PROTOCOLO DE AUTORIZAÇÃO", Alinhamento::Centro, fonte_, true);
    }
    if (nota_.tpEmis == "9") Linhas("EMITIDA EM CONTINGÊNCIA", Alinhamento::Centro, fonte_, true);
    if (nota_.tpAmb == "2")
      Linhas("EMITIDA EM AMBIENTE DE HOMOLOGAÇÃO - SEM VALOR FISCAL", Alinhamento::Centro, fonte_,
             true);
  }

  // The QR code drawn from the XML's own text, centred below its caption (on the same page),
  // with its quiet zone above and below.
  void QrCode() {
    const float lado = std::min(util_, std::clamp(opcoes_.largura_mm * kLadoQrPorLargura,
                                                  kLadoQrMinimoMm, kLadoQrMaximoMm) *
                                           kPontosPorMm);
    const float silencio = lado * kZonaDeSilencioPorLado, legenda = Entrelinha(fonte_);
    Acrescenta(legenda + lado + 2 * silencio, [this, lado, silencio, legenda](float topo) {
      pdf_.TextoCentrado(largura_ / 2, Base(topo, fonte_), fonte_,
                         "Consulta via leitor de QR Code");
      DesenhaQrCode(pdf_.Pagina(), nota_.qrCode, (largura_ - lado) / 2,
                    topo - legenda - silencio - lado, lado);
    });
  }

  void Adicionais() {
    Linhas(nota_.infCpl, Alinhamento::Esquerda, Menor());
    if (!nota_.infAdFisco.empty())
      Linhas("Inf. fisco: " + nota_.infAdFisco, Alinhamento::Esquerda, Menor());
    if (!opcoes_.sistema.empty()) {
      Separador();
      Linhas(opcoes_.sistema, Alinhamento::Centro, Menor());
    }
  }

  // --- pages ----------------------------------------------------------------------------

  // The strips cut into pages no taller than a PDF page can be, each as tall as its strips.
  int Desenha(const std::string& caminho) {
    const float maximo = kAlturaMaximaDaPagina - 2 * margem_;
    std::vector<std::pair<std::size_t, float>> paginas;  // first strip, height of the strips
    for (std::size_t i = 0; i < faixas_.size(); ++i) {
      if (paginas.empty() || paginas.back().second + faixas_[i].altura > maximo)
        paginas.push_back({i, 0});
      paginas.back().second += faixas_[i].altura;
    }
    for (std::size_t p = 0; p < paginas.size(); ++p) {
      const std::size_t fim = p + 1 < paginas.size() ? paginas[p + 1].first : faixas_.size();
      const float altura = paginas[p].second + 2 * margem_;
      pdf_.NovaPagina(largura_, altura);
      float topo = altura - margem_;
      for (std::size_t i = paginas[p].first; i < fim; ++i) {
        faixas_[i].desenha(topo);
        topo -= faixas_[i].altura;
      }
    }
    pdf_.Salva(caminho);
    return static_cast<int>(paginas.size());
  }

  const NotaFiscal& nota_;
  OpcoesDanfce opcoes_;
  float largura_, margem_, util_, fonte_;
  DocumentoPdf pdf_;
  std::vector<Faixa> faixas_;
};

void Valida(const NotaFiscal& nota, const OpcoesDanfce& opcoes) {
  if (nota.mod != "65")
    throw std::runtime_error("DANFCE: a nota " + nota.chave + " é do modelo " + nota.mod +
                             ", não 65 (NFC-e)");
  if (nota.qrCode.empty())
    throw std::runtime_error("DANFCE: a NFC-e " + nota.chave + " não tem o QR Code (infNFeSupl)");
  if (!(opcoes.largura_mm >= kLarguraMinimaMm && opcoes.largura_mm <= kLarguraMaximaMm))
    throw std::runtime_error(
        "DANFCE: largura de bobina inválida: " + std::to_string(opcoes.largura_mm) + " mm");
  if (!(opcoes.margem_mm >= 0 && opcoes.margem_mm <= kMargemMaximaMm))
    throw std::runtime_error("DANFCE: margem inválida: " + std::to_string(opcoes.margem_mm) +
                             " mm");
}

}  // namespace

int GeraDanfce(const NotaFiscal& nota, const OpcoesDanfce& opcoes, const std::string& caminho) {
  Valida(nota, opcoes);
  return DesenhoDanfce(nota, opcoes).Gera(caminho);
}

}  // namespace velkor
