// The printout of an XML file, as the closing and the `danfe` command ask for it: what is
// not a printable NF-e is refused with its reason and leaves no PDF behind.

#include "fiscal/impressao/impressao_fiscal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "support/nfe_amostras.h"
#include "support/temp_dir.h"

namespace velkor {
namespace {

namespace fs = std::filesystem;
using testing::ReadFileBytes;
using testing::RunShell;
using testing::WriteFileBytes;

std::string Amostra() {
  return ReadFileBytes(testing::AmostraNFe("docZip_NSU000000000016223_procNFe_v4.00.xml"));
}

std::string Troca(std::string texto, const std::string& de, const std::string& para) {
  const std::size_t p = texto.find(de);
  EXPECT_NE(p, std::string::npos) << de;
  return p == std::string::npos ? texto : texto.replace(p, de.size(), para);
}

// The NFe element alone, as it is before authorisation.
std::string SemProtocolo(const std::string& xml) {
  const std::size_t inicio = xml.find("<NFe"), fim = xml.find("</NFe>") + 6;
  return xml.substr(inicio, fim - inicio);
}

std::string TextoDoPdf(const testing::TempDir& dir, const std::string& pdf) {
  EXPECT_EQ(RunShell("pdftotext -enc UTF-8 '" + pdf + "' '" + (dir / "t.txt") + "'"), 0);
  return ReadFileBytes(dir / "t.txt");
}

// Nothing in the folder but the XML: no PDF, no temporary file.
bool SoOXml(const testing::TempDir& dir) {
  int arquivos = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.Path())) ++arquivos;
  return arquivos == 1;
}

// The content as nota.xml in the folder, printed to nota.pdf there.
struct Impressao {
  bool impressa = false;
  int folhas = 0;
  std::string erro;
};
Impressao Imprime(const testing::TempDir& dir, const std::string& conteudo) {
  WriteFileBytes(dir / "nota.xml", conteudo);
  Impressao r;
  r.impressa = ImprimeDocumentoFiscal(dir / "nota.xml", dir / "nota.pdf", {}, r.folhas, r.erro);
  return r;
}

TEST(ImpressaoFiscal, WhatIsNotAPrintableNFeIsRefusedWithItsReasonAndNoPdf) {
  const std::string xml = Amostra();
  const std::string id = "NFe35200800278345000101550010000225861471322227";
  struct Caso {
    const char* nome;
    std::string conteudo;
    const char* motivo;
  };
  const Caso casos[] = {
      {"não é NF-e", "<?xml version=\"1.0\"?><pedido><item/></pedido>", "NFe/infNFe"},
      {"arquivo cortado", xml.substr(0, xml.size() / 2), "XML"},
      {"chave de 43 dígitos", Troca(xml, id, id.substr(0, id.size() - 1)), "43 caracteres"},
      {"item sem descrição",
       Troca(xml, "<xProd>MUSS.BUFALA MANTA ORGANICA</xProd>", "<xProd></xProd>"), "sem descrição"},
      {"XML de 10 MB", Troca(xml, "<infCpl>", "<infCpl>" + std::string(10 << 20, 'A')), "5 MB"},
      {"DOCTYPE", "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY e \"e\">]>" + xml, "DOCTYPE"},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    testing::TempDir dir;
    const Impressao r = Imprime(dir, caso.conteudo);
    EXPECT_FALSE(r.impressa);
    EXPECT_NE(r.erro.find(caso.motivo), std::string::npos) << r.erro;
    EXPECT_TRUE(SoOXml(dir));
  }
}

TEST(ImpressaoFiscal, OddButReadableDocumentsPrintWithWhatTheyHold) {
  const std::string xml = Amostra();
  struct Caso {
    const char* nome;
    std::string conteudo;
    const char* esperado;
  };
  const Caso casos[] = {
      {"sem protocolo", SemProtocolo(xml), "NF-e SEM PROTOCOLO DE AUTORIZAÇÃO"},
      {"entidades", Troca(xml, "RAIZS ORGANICOS LTDA", "RAÍZES &amp; ORGÂNICOS &lt;SP&gt;"),
       "RAÍZES & ORGÂNICOS <SP>"},
      // Characters Windows-1252 lacks become "?" and the rest of the line stays.
      {"fora do Windows-1252", Troca(xml, "RAIZS ORGANICOS LTDA", "RAIZS → ORGÂNICOS 日本 LTDA"),
       "RAIZS ? ORGÂNICOS ?? LTDA"},
      {"sem destinatário",
       Troca(xml, xml.substr(xml.find("<dest>"), xml.find("</dest>") + 7 - xml.find("<dest>")), ""),
       "DESTINATÁRIO / REMETENTE"},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    testing::TempDir dir;
    const Impressao r = Imprime(dir, caso.conteudo);
    ASSERT_TRUE(r.impressa) << r.erro;
    EXPECT_EQ(r.folhas, 1);
    EXPECT_NE(TextoDoPdf(dir, dir / "nota.pdf").find(caso.esperado), std::string::npos);
  }
}

}  // namespace
}  // namespace velkor
