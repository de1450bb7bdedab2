/*
 * Runs pdftotext -bbox into a temporary HTML file and picks each word's page and box out of it
 * line by line with a regex. From those boxes it reports the pairs of words on one page whose
 * boxes intersect by more than a small margin. PalavrasSobrepostas builds on PalavrasDoPdf,
 * sorting its words before a sweep.
 */
#include "support/palavras_do_pdf.h"

#include <algorithm>
#include <cstdio>
#include <regex>
#include <tuple>

#include "support/temp_dir.h"

namespace velkor::testing {
namespace {

// pdftotext writes the five XML entities in words.
std::string SemEntidades(std::string texto) {
  static const std::pair<const char*, const char*> kEntidades[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
  // &amp; is replaced last, so a text such as "&amp;lt;" ends as "&lt;" rather than "<". Searching
  // again from p + 1 steps past the single character just inserted.
  for (const auto& [entidade, caractere] : kEntidades)
    for (std::size_t p = texto.find(entidade); p != std::string::npos;
         p = texto.find(entidade, p + 1))
      texto.replace(p, std::char_traits<char>::length(entidade), caractere);
  return texto;
}

std::string Descreve(const PalavraDoPdf& p) {
  char caixa[128];
  std::snprintf(caixa, sizeof caixa, " (x %.1f-%.1f, y %.1f-%.1f)", p.xMin, p.xMax, p.yMin, p.yMax);
  return "'" + p.texto + "'" + caixa;
}

}  // namespace

std::vector<PalavraDoPdf> PalavrasDoPdf(const std::string& pdf) {
  TempDir dir;
  const std::string html = dir / "palavras.html";
  // A failed run yields an empty list, which PalavrasSobrepostas reports as unreadable.
  if (RunShell("pdftotext -bbox '" + pdf + "' '" + html + "'") != 0) return {};
  const std::string texto = ReadFileBytes(html);
  static const std::regex kPalavra(
      R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
  std::vector<PalavraDoPdf> palavras;
  int pagina = 0;
  std::size_t linhaInicio = 0;
  while (linhaInicio < texto.size()) {
    std::size_t fim = texto.find('\n', linhaInicio);
    if (fim == std::string::npos) fim = texto.size();
    const std::string linha = texto.substr(linhaInicio, fim - linhaInicio);
    linhaInicio = fim + 1;
    std::smatch m;
    // Page counting relies on each <page and <word element starting on its own line. Only the
    // first word matched on a line is taken.
    if (linha.find("<page ") != std::string::npos) ++pagina;
    if (std::regex_search(linha, m, kPalavra))
      palavras.push_back({pagina, std::stod(m.str(1)), std::stod(m.str(2)), std::stod(m.str(3)),
                          std::stod(m.str(4)), SemEntidades(m.str(5))});
  }
  return palavras;
}

std::vector<std::string> PalavrasSobrepostas(const std::string& pdf) {
  constexpr double kFolga = 0.3;
  std::vector<PalavraDoPdf> palavras = PalavrasDoPdf(pdf);
  if (palavras.empty()) return {"no word read from " + pdf};
  std::sort(palavras.begin(), palavras.end(), [](const PalavraDoPdf& a, const PalavraDoPdf& b) {
    // Sorting by page, then by top edge, lets the inner loop stop at the first word that starts at
    // or below a's bottom minus the margin. Every later word on that page starts lower still, so
    // none can overlap a vertically.
    return std::tie(a.pagina, a.yMin) < std::tie(b.pagina, b.yMin);
  });
  std::vector<std::string> sobrepostas;
  for (std::size_t i = 0; i < palavras.size(); ++i) {
    const PalavraDoPdf& a = palavras[i];
    for (std::size_t j = i + 1; j < palavras.size(); ++j) {
      const PalavraDoPdf& b = palavras[j];
      if (b.pagina != a.pagina || b.yMin >= a.yMax - kFolga) break;
      // Width and height of the intersection, and both must exceed 0.3 point. Example: a spans x
      // 310.2-330.5 and b spans x 330.0-340.0, giving a width of 330.5 - 330.0 = 0.5, which is
      // above the margin.
      const double largura = std::min(a.xMax, b.xMax) - std::max(a.xMin, b.xMin);
      const double altura = std::min(a.yMax, b.yMax) - std::max(a.yMin, b.yMin);
      if (largura > kFolga && altura > kFolga)
        sobrepostas.push_back("page " + std::to_string(a.pagina) + ": " + Descreve(a) + " over " +
                              Descreve(b));
    }
  }
  return sobrepostas;
}

}  // namespace velkor::testing
