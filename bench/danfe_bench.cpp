// The printouts' cost: a recorded NF-e printed as a one-page DANFE and grown to 30, 300 and
// 990 items (the most an NF-e may hold), with unbroken 5,000-character words (the longest
// text kept) beside it, and the same sale as a DANFCE on an 80 mm roll;
// the median time per document over repeated renders, the PDF's size and its pages, and
// the time per page, which must stay flat as documents grow.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fiscal/impressao/danfce.h"
#include "fiscal/impressao/danfe.h"
#include "fiscal/impressao/nota_fiscal.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

velkor::NotaFiscal Amostra() {
  std::ifstream in(std::string(VELKOR_SOURCE_DIR) +
                       "/tests/fixtures/nfe/samples/docZip_NSU000000000016223_procNFe_v4.00.xml",
                   std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  velkor::NotaFiscal nota;
  std::string erro;
  if (!velkor::LeNotaFiscal(s.str(), nota, erro)) {
    std::fprintf(stderr, "sample not read: %s\n", erro.c_str());
    std::exit(1);
  }
  return nota;
}

velkor::NotaFiscal ComItens(velkor::NotaFiscal nota, std::size_t quantos) {
  const std::vector<velkor::ItemNota> originais = nota.itens;
  nota.itens.clear();
  for (std::size_t i = 0; i < quantos; ++i) {
    velkor::ItemNota item = originais[i % originais.size()];
    item.nItem = std::to_string(i + 1);
    item.cProd = "P" + std::to_string(10000 + i);
    nota.itens.push_back(item);
  }
  return nota;
}

template <typename Gera>
void Mede(const char* nome, int rodadas, Gera gera) {
  const std::string pdf = (fs::temp_directory_path() / "danfe_bench.pdf").string();
  std::vector<double> ms;
  int folhas = 0;
  for (int r = 0; r < rodadas; ++r) {
    const auto inicio = Clock::now();
    folhas = gera(pdf);
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - inicio).count());
  }
  std::sort(ms.begin(), ms.end());
  const double mediana = ms[ms.size() / 2];
  std::printf("%-28s %6.2f ms/doc  %4d page(s)  %6.2f ms/page  %7.1f KB\n", nome, mediana, folhas,
              mediana / folhas, static_cast<double>(fs::file_size(pdf)) / 1024);
  fs::remove(pdf);
}

}  // namespace

int main() {
  const velkor::NotaFiscal nota = Amostra();
  velkor::OpcoesDanfe opcoes;
  opcoes.sistema = "Velkor - Sulvano";
  std::printf("median of repeated renders, release build\n");
  Mede("DANFE, 8 items (recorded)", 200,
       [&](const std::string& pdf) { return velkor::GeraDanfe(nota, opcoes, pdf); });
  for (std::size_t itens : {30, 300, 990}) {
    const velkor::NotaFiscal grande = ComItens(nota, itens);
    const std::string nome = "DANFE, " + std::to_string(itens) + " items";
    Mede(nome.c_str(), itens > 300 ? 10 : 40,
         [&](const std::string& pdf) { return velkor::GeraDanfe(grande, opcoes, pdf); });
  }
  // The longest text a document keeps, one unbroken 5,000-character word, as a description
  // and as the additional data: its breaking measures each character once, so it costs
  // about what its pages cost (measuring its prefixes again took 1.2 s a word).
  velkor::NotaFiscal palavra = nota;
  palavra.itens.front().xProd = std::string(5000, 'W');
  palavra.infCpl = std::string(5000, 'W');
  Mede("DANFE, 5,000-char words", 20,
       [&](const std::string& pdf) { return velkor::GeraDanfe(palavra, opcoes, pdf); });
  velkor::NotaFiscal nfce = nota;
  nfce.mod = "65";
  nfce.qrCode = "https://www.homologacao.nfce.fazenda.sp.gov.br/qrcode?p=" + nota.chave +
                "|2|2|1|3A1F5C0B9E2D4F6A8B7C1D2E3F4A5B6C7D8E9F01";
  nfce.urlChave = "https://www.homologacao.nfce.fazenda.sp.gov.br/consulta";
  Mede("DANFCE 80 mm, 8 items", 200, [&](const std::string& pdf) {
    return velkor::GeraDanfce(nfce, velkor::OpcoesDanfce{}, pdf);
  });
}
