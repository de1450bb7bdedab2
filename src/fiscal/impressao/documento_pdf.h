#pragma once
// A PDF document drawn with libharu for the fiscal printouts: pages in points, the base
// fonts (Helvetica, regular and bold) in WinAnsi encoding, which holds Portuguese, texts
// given in UTF-8 (a character WinAnsi lacks prints as '?'), boxes with a caption, and
// wrapping of long texts at spaces. A libharu error raises std::runtime_error when a page
// is added or the document saved (libharu records it; a drawing call does not raise). Saving
// writes a temporary file beside the final one and renames it: a failure never leaves a
// partial PDF under the final name.

#include <hpdf.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velkor {

class DocumentoPdf {
 public:
  DocumentoPdf();
  ~DocumentoPdf();
  DocumentoPdf(const DocumentoPdf&) = delete;
  DocumentoPdf& operator=(const DocumentoPdf&) = delete;

  // A new page of that size in points, current from now on.
  HPDF_Page NovaPagina(float largura, float altura);
  HPDF_Page Pagina() const { return pagina_; }
  HPDF_Doc Documento() const { return pdf_; }

  // Text with its baseline at (x, y).
  void Texto(float x, float y, float tamanho, const std::string& texto, bool negrito = false);
  // Text ending at x (right-aligned), or centred on x.
  void TextoADireita(float x, float y, float tamanho, const std::string& texto,
                     bool negrito = false);
  void TextoCentrado(float x, float y, float tamanho, const std::string& texto,
                     bool negrito = false);
  float Largura(const std::string& texto, float tamanho, bool negrito = false) const;
  // Text turned `graus` counter-clockwise around its start (x, y), in a grey from 0 (black)
  // to 1 (white): the landscape stub's lines and the watermark.
  void TextoGirado(float x, float y, float tamanho, const std::string& texto, float graus,
                   float cinza = 0, bool negrito = false);

  // An RGB picture (3 bytes a pixel, rows from the top) placed into the document once; drawn
  // with Imagem on any page, stretched into the box.
  HPDF_Image CarregaImagem(const std::vector<unsigned char>& rgb, int largura, int altura);
  void Imagem(HPDF_Image imagem, float x, float y, float largura, float altura);

  // The text broken at spaces into lines no wider than `largura`; a word wider than a line
  // is cut by characters. Line breaks in the text are kept. Its work grows with the text's
  // length only: every byte is measured at most twice.
  std::vector<std::string> QuebraLinhas(const std::string& texto, float largura, float tamanho,
                                        bool negrito = false) const;
  // A text fitted to a place: its size and its lines, drawn `Entrelinha(tamanho)` apart.
  struct TextoAjustado {
    float tamanho = 0;
    std::vector<std::string> linhas;
  };
  static float Entrelinha(float tamanho) { return tamanho * 1.2f; }
  // On one line `largura` wide: at `tamanho`, or at the largest size down to `piso` at which
  // it fits; wider still, broken into lines at `piso` (a printout's text never runs over its
  // neighbour).
  TextoAjustado AjustaNaLargura(const std::string& texto, float largura, float tamanho,
                                float piso, bool negrito = false) const;
  // In a box `largura` by `altura`: at the largest size from `tamanho` down to `piso` whose
  // lines fit in the height, words whole; at `piso`, the lines beyond the height are left out and the last
  // one shown ends in "…".
  TextoAjustado AjustaNaCaixa(const std::string& texto, float largura, float altura,
                              float tamanho, float piso, bool negrito = false) const;
  // The lines of `texto` from the top `topo` down, each starting at x, ending at x or centred
  // on x; a line that would reach below `fundo` is not drawn.
  enum class Alinhamento { Esquerda, Direita, Centro };
  void Escreve(float x, float topo, const TextoAjustado& texto, Alinhamento alinhamento,
               bool negrito = false, float fundo = -1e9f);

  // Bytes of text measured so far (by Largura and QuebraLinhas): the cost of the layout.
  std::size_t BytesMedidos() const { return bytesMedidos_; }

  // A rectangle (lower left at x, y) with a small caption in its top left corner.
  void Caixa(float x, float y, float largura, float altura, const std::string& legenda = "",
             float espessura = 0.5f);

  // Writes the document to `caminho` through a temporary file renamed when complete.
  void Salva(const std::string& caminho);

 private:
  HPDF_Font Fonte(bool negrito) const { return negrito ? negrito_ : normal_; }
  // The width of a text in the font's units (thousandths of the font size); they add up.
  unsigned Unidades(std::string_view texto, bool negrito) const;
  static float EmPontos(unsigned unidades, float tamanho) { return unidades * tamanho / 1000.0f; }
  void Verifica() const;  // raises the first error libharu recorded

  std::pair<HPDF_STATUS, HPDF_STATUS> erro_{HPDF_OK, 0};  // the first error and its detail
  HPDF_Doc pdf_ = nullptr;
  HPDF_Page pagina_ = nullptr;
  HPDF_Font normal_ = nullptr, negrito_ = nullptr;
  mutable std::size_t bytesMedidos_ = 0;
};

}  // namespace velkor
