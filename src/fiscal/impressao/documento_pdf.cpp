/*
 * Wraps one libharu document for the fiscal printouts. Drawing calls act on `pagina_`, the page
 * most recently added by NovaPagina, so a page must exist before anything is drawn. libharu errors
 * go to the `Erro` handler, which keeps only the first in `erro_`; Verifica turns it into
 * std::runtime_error in the constructor, NovaPagina, CarregaImagem and Salva. Every width comes
 * from Unidades, which converts to Windows-1252 and adds to `bytesMedidos_`. QuebraLinhas,
 * AjustaNaLargura and AjustaNaCaixa choose a size and lines from those widths, and Escreve draws
 * the result.
 */
#include "fiscal/impressao/documento_pdf.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "common/utf8.h"
#include "fiscal/arquivo_xml.h"

namespace velkor {
namespace {

// libharu is C: its error handler only records the first error, which the next check
// raises from our side.
void Erro(HPDF_STATUS erro, HPDF_STATUS detalhe, void* dados) {
  // `dados` is the `&erro_` given to HPDF_New; a later error never overwrites the first until
  // Verifica's caller or Salva resets it.
  auto* primeiro = static_cast<std::pair<HPDF_STATUS, HPDF_STATUS>*>(dados);
  if (primeiro->first == HPDF_OK) *primeiro = {erro, detalhe};
}

// The text as WinAnsi bytes: Windows-1252 is WinAnsi.
std::string WinAnsi(const std::string& utf8) { return Utf8ToWindows1252(utf8); }

}  // namespace

DocumentoPdf::DocumentoPdf() {
  pdf_ = HPDF_New(Erro, &erro_);
  if (!pdf_) throw std::runtime_error("PDF: documento não criado");
  HPDF_SetCompressionMode(pdf_, HPDF_COMP_ALL);
  // A missing font does not throw here: the handler records it and the Verifica below raises it.
  normal_ = HPDF_GetFont(pdf_, "Helvetica", "WinAnsiEncoding");
  negrito_ = HPDF_GetFont(pdf_, "Helvetica-Bold", "WinAnsiEncoding");
  Verifica();
}

void DocumentoPdf::Verifica() const {
  if (erro_.first == HPDF_OK) return;
  // 96 bytes easily hold the fixed message plus two numbers of at most 10 digits each.
  char texto[96];
  std::snprintf(texto, sizeof texto, "PDF: erro 0x%04X (detalhe %u)",
                static_cast<unsigned>(erro_.first), static_cast<unsigned>(erro_.second));
  throw std::runtime_error(texto);
}

DocumentoPdf::~DocumentoPdf() { HPDF_Free(pdf_); }

// Earlier pages stay in the document; only the current page changes, so later drawing goes to the
// new page.
HPDF_Page DocumentoPdf::NovaPagina(float largura, float altura) {
  pagina_ = HPDF_AddPage(pdf_);
  HPDF_Page_SetWidth(pagina_, largura);
  HPDF_Page_SetHeight(pagina_, altura);
  Verifica();
  return pagina_;
}

void DocumentoPdf::Texto(float x, float y, float tamanho, const std::string& texto, bool negrito) {
  if (texto.empty()) return;
  // Fill is forced to black on every call, so whatever fill an earlier drawing left (such as a
  // watermark's grey) does not tint the text.
  HPDF_Page_SetRGBFill(pagina_, 0, 0, 0);
  HPDF_Page_BeginText(pagina_);
  HPDF_Page_SetFontAndSize(pagina_, Fonte(negrito), tamanho);
  HPDF_Page_TextOut(pagina_, x, y, WinAnsi(texto).c_str());
  HPDF_Page_EndText(pagina_);
}

void DocumentoPdf::TextoADireita(float x, float y, float tamanho, const std::string& texto,
                                 bool negrito) {
  // Example: a text 30 pt wide ending at x = 200 starts at 170; TextoCentrado would start it at
  // 185.
  Texto(x - Largura(texto, tamanho, negrito), y, tamanho, texto, negrito);
}

void DocumentoPdf::TextoCentrado(float x, float y, float tamanho, const std::string& texto,
                                 bool negrito) {
  Texto(x - Largura(texto, tamanho, negrito) / 2, y, tamanho, texto, negrito);
}

float DocumentoPdf::Largura(const std::string& texto, float tamanho, bool negrito) const {
  return EmPontos(Unidades(texto, negrito), tamanho);
}

// The width is taken from the converted bytes, so a two-byte UTF-8 letter such as "ç" counts as
// one WinAnsi character; the counter adds the converted length.
unsigned DocumentoPdf::Unidades(std::string_view texto, bool negrito) const {
  const std::string bytes = Utf8ToWindows1252(texto);
  bytesMedidos_ += bytes.size();
  return HPDF_Font_TextWidth(Fonte(negrito), reinterpret_cast<const HPDF_BYTE*>(bytes.c_str()),
                             static_cast<HPDF_UINT>(bytes.size()))
      .width;
}

void DocumentoPdf::TextoGirado(float x, float y, float tamanho, const std::string& texto,
                               float graus, float cinza, bool negrito) {
  if (texto.empty()) return;
  const float radianos = graus * 3.14159265f / 180;
  const float c = std::cos(radianos), s = std::sin(radianos);
  HPDF_Page_SetGrayFill(pagina_, cinza);
  HPDF_Page_BeginText(pagina_);
  HPDF_Page_SetFontAndSize(pagina_, Fonte(negrito), tamanho);
  // The matrix [cos sin −sin cos x y] turns the text counter-clockwise about (x, y); at 90° it
  // reads upward.
  HPDF_Page_SetTextMatrix(pagina_, c, s, -s, c, x, y);
  HPDF_Page_ShowText(pagina_, WinAnsi(texto).c_str());
  HPDF_Page_EndText(pagina_);
  // Grey fill is set back to black so later strokes and fills are not left in the watermark's
  // grey.
  HPDF_Page_SetGrayFill(pagina_, 0);
}

HPDF_Image DocumentoPdf::CarregaImagem(const std::vector<unsigned char>& rgb, int largura,
                                       int altura) {
  // Three bytes a pixel: a 2×3 picture needs exactly 18 bytes, and anything else is refused before
  // libharu reads it.
  if (largura <= 0 || altura <= 0 || rgb.size() != static_cast<std::size_t>(largura) * altura * 3)
    throw std::runtime_error("PDF: imagem sem pixels");
  HPDF_Image imagem =
      HPDF_LoadRawImageFromMem(pdf_, rgb.data(), static_cast<HPDF_UINT>(largura),
                               static_cast<HPDF_UINT>(altura), HPDF_CS_DEVICE_RGB, 8);
  Verifica();
  return imagem;
}

void DocumentoPdf::Imagem(HPDF_Image imagem, float x, float y, float largura, float altura) {
  HPDF_Page_DrawImage(pagina_, imagem, x, y, largura, altura);
}

// Each word is measured once, and the characters of a word wider than the line once each:
// a font's widths add up (the base fonts have no kerning), so a line's width is the sum of
// its parts and nothing is measured again, whatever the text.
std::vector<std::string> DocumentoPdf::QuebraLinhas(const std::string& texto, float largura,
                                                    float tamanho, bool negrito) const {
  // Widths are compared in points: units × size / 1000, e.g. 5000 units at 8 pt is 40 pt.
  const auto cabe = [&](unsigned unidades) { return EmPontos(unidades, tamanho) <= largura; };
  const unsigned espaco = Unidades(" ", negrito);
  std::vector<std::string> linhas;
  std::size_t inicio = 0;
  // `<=` lets a text ending in '\n' (or an empty text) produce a final empty line; `inicio = fim +
  // 1` past the end stops the loop.
  while (inicio <= texto.size()) {
    const std::size_t fim = std::min(texto.find('\n', inicio), texto.size());
    std::string linha;
    unsigned larguraDaLinha = 0;
    for (std::size_t p = inicio; p < fim;) {
      // Words end at a space or at the line's end; consecutive spaces yield empty words of zero
      // width.
      const std::size_t fimDaPalavra = std::min(texto.find(' ', p), fim);
      const std::string_view palavra(texto.data() + p, fimDaPalavra - p);
      const unsigned larguraDaPalavra = Unidades(palavra, negrito);
      // Skips the space itself, whose width is added back only when two words share a line.
      p = fimDaPalavra + 1;
      if (linha.empty() ? cabe(larguraDaPalavra)
                        : cabe(larguraDaLinha + espaco + larguraDaPalavra)) {
        if (!linha.empty()) {
          linha += ' ';
          larguraDaLinha += espaco;
        }
        linha += palavra;
        larguraDaLinha += larguraDaPalavra;
        continue;
      }
      // The current line is closed before the word starts a new one, so an empty line is never
      // pushed here.
      if (!linha.empty()) linhas.push_back(std::move(linha));
      linha.assign(palavra);
      larguraDaLinha = larguraDaPalavra;
      // A word that fits alone keeps its line open; only a word wider than the whole line falls
      // through to be cut.
      if (cabe(larguraDaPalavra)) continue;
      // A word wider than the line goes by characters (UTF-8 sequences kept whole), each
      // line taking at least one.
      linha.clear();
      larguraDaLinha = 0;
      for (std::size_t c = 0; c < palavra.size();) {
        std::size_t proximo = c + 1;
        // UTF-8 continuation bytes have the form 10xxxxxx, so bytes with top bits 0x80 stay with
        // the lead byte before them.
        while (proximo < palavra.size() &&
               (static_cast<unsigned char>(palavra[proximo]) & 0xC0) == 0x80)
          ++proximo;
        const std::string_view caractere = palavra.substr(c, proximo - c);
        const unsigned larguraDoCaractere = Unidades(caractere, negrito);
        // The `!linha.empty()` test puts at least one character on each line, even one wider than
        // `largura`, so the loop always advances.
        if (!linha.empty() && !cabe(larguraDaLinha + larguraDoCaractere)) {
          linhas.push_back(std::move(linha));
          linha.clear();
          larguraDaLinha = 0;
        }
        linha += caractere;
        larguraDaLinha += larguraDoCaractere;
        c = proximo;
      }
    }
    // Each paragraph ends with a push, even when empty, which keeps blank lines of the text.
    linhas.push_back(std::move(linha));
    inicio = fim + 1;
  }
  return linhas;
}

namespace {
constexpr float kPassoDoTamanho = 0.5f;
}

DocumentoPdf::TextoAjustado DocumentoPdf::AjustaNaLargura(const std::string& texto, float largura,
                                                          float tamanho, float piso,
                                                          bool negrito) const {
  const unsigned unidades = Unidades(texto, negrito);
  // Example: 5000 units in 40 pt from 9 pt down to 7: 45, 42.5, then 40 fits, giving size 8 on one
  // line.
  for (float t = tamanho; t >= piso; t -= kPassoDoTamanho)
    if (EmPontos(unidades, t) <= largura) return {t, {texto}};
  // Nothing fits above `piso`, so the text wraps at `piso` with no height limit.
  return {piso, QuebraLinhas(texto, largura, piso, negrito)};
}

DocumentoPdf::TextoAjustado DocumentoPdf::AjustaNaCaixa(const std::string& texto, float largura,
                                                        float altura, float tamanho, float piso,
                                                        bool negrito) const {
  // Lines that fit: the first takes `t`, each further one 1.2 t; e.g. height 20 at 8 pt gives
  // floor(12 / 9.6) + 1 = 2 lines, and never less than one.
  const auto linhasQueCabem = [altura](float t) {
    return static_cast<std::size_t>(std::max(1.0f, std::floor((altura - t) / Entrelinha(t)) + 1));
  };
  // Most values fit on one line as they are: measured once.
  if (texto.find('\n') == std::string::npos &&
      EmPontos(Unidades(texto, negrito), tamanho) <= largura)
    return {tamanho, {texto}};
  // A size at which a word would be cut by characters is no fit while a smaller one remains.
  unsigned maiorPalavra = 0;
  // Measures every word once to find the widest, split at both spaces and line breaks.
  for (std::size_t p = 0; p < texto.size();) {
    const std::size_t fim = std::min(texto.find_first_of(" \n", p), texto.size());
    maiorPalavra = std::max(maiorPalavra, Unidades(std::string_view(texto).substr(p, fim - p), negrito));
    p = fim + 1;
  }
  // `t > piso` excludes the floor itself, which the code below handles with truncation.
  for (float t = tamanho; t > piso; t -= kPassoDoTamanho) {
    if (EmPontos(maiorPalavra, t) > largura) continue;
    std::vector<std::string> linhas = QuebraLinhas(texto, largura, t, negrito);
    if (linhas.size() <= linhasQueCabem(t)) return {t, std::move(linhas)};
  }
  std::vector<std::string> linhas = QuebraLinhas(texto, largura, piso, negrito);
  const std::size_t cabem = linhasQueCabem(piso);
  // Lines past the height are dropped and the last kept line is shortened so "…" fits inside
  // `largura`.
  if (linhas.size() > cabem) {
    linhas.resize(cabem);
    std::string& ultima = linhas.back();
    const float reticencias = Largura("…", piso, negrito);
    // Whole characters come off the end until the mark fits.
    while (!ultima.empty() && Largura(ultima, piso, negrito) + reticencias > largura) {
      std::size_t fim = ultima.size() - 1;
      while (fim > 0 && (static_cast<unsigned char>(ultima[fim]) & 0xC0) == 0x80) --fim;
      ultima.resize(fim);
    }
    ultima += "…";
  }
  return {piso, std::move(linhas)};
}

void DocumentoPdf::Escreve(float x, float topo, const TextoAjustado& texto,
                           Alinhamento alinhamento, bool negrito, float fundo) {
  // The first baseline sits a font's ascent (about 0.75 of the size) below the top.
  float y = topo - texto.tamanho * 0.75f;
  for (const std::string& linha : texto.linhas) {
    // A line stops the drawing once its descent (a quarter of the size) would cross `fundo`; later
    // lines are dropped too.
    if (y - texto.tamanho * 0.25f < fundo) break;
    if (alinhamento == Alinhamento::Direita)
      TextoADireita(x, y, texto.tamanho, linha, negrito);
    else if (alinhamento == Alinhamento::Centro)
      TextoCentrado(x, y, texto.tamanho, linha, negrito);
    else
      Texto(x, y, texto.tamanho, linha, negrito);
    y -= Entrelinha(texto.tamanho);
  }
}

void DocumentoPdf::Caixa(float x, float y, float largura, float altura, const std::string& legenda,
                         float espessura) {
  HPDF_Page_SetLineWidth(pagina_, espessura);
  HPDF_Page_SetRGBStroke(pagina_, 0, 0, 0);
  HPDF_Page_Rectangle(pagina_, x, y, largura, altura);
  HPDF_Page_Stroke(pagina_);
  // The caption is 5 pt, 2 pt in from the left and with its baseline 6 pt below the top edge.
  if (!legenda.empty()) Texto(x + 2, y + altura - 6, 5, legenda);
}

void DocumentoPdf::Salva(const std::string& caminho) {
  // An error left from drawing calls is raised before saving, so a document with a recorded
  // failure is never written.
  Verifica();
  // libharu would open the file itself, following a link planted at its name: the document
  // is made in memory and written by GravaArquivoInteiro (durably, beside, then renamed).
  std::string bytes;
  // libharu builds the file in its memory stream; resetting rewinds it so the read below starts at
  // the first byte.
  bool feito = HPDF_SaveToStream(pdf_) == HPDF_OK && HPDF_ResetStream(pdf_) == HPDF_OK;
  if (feito) {
    bytes.resize(HPDF_GetStreamSize(pdf_));
    auto lidos = static_cast<HPDF_UINT32>(bytes.size());
    const HPDF_STATUS estado =
        HPDF_ReadFromStream(pdf_, reinterpret_cast<HPDF_BYTE*>(bytes.data()), &lidos);
    // Reading to the end answers HPDF_STREAM_EOF, which the error handler records too.
    feito = (estado == HPDF_OK || estado == HPDF_STREAM_EOF) && lidos == bytes.size();
    if (feito) {
      // The EOF status recorded by the handler is cleared, so a later Verifica does not raise it.
      erro_ = {HPDF_OK, 0};
      HPDF_ResetError(pdf_);
    }
  }
  if (!feito) {
    // The document itself is sound: another place may still take it.
    const auto erro = erro_;
    erro_ = {HPDF_OK, 0};
    HPDF_ResetError(pdf_);
    throw std::runtime_error("PDF não gravado em " + caminho + " (erro " +
                             std::to_string(erro.first) + ", detalhe " +
                             std::to_string(erro.second) + ")");
  }
  GravaArquivoInteiro(caminho, bytes);
}

}  // namespace velkor
