// The NF-e read for its printout: the 19 authorised NF-e of the recorded distribution reply
// read whole and consistent, one of them field by field, and what is not an NF-e refused.

#include "fiscal/impressao/nota_fiscal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "fiscal/distribuicao/distribuicao_dfe.h"
#include "support/nfe_amostras.h"
#include "support/temp_dir.h"

namespace velkor {
namespace {

using testing::ReadFileBytes;

// Reads the recorded distribution reply and opens each procNFe entry. Each must be accepted by the
// reader, be authorised with status 100, have its key inside a chNFe element of the same XML, and
// have item values that add up to the note's product total. The 0.005 margin covers what is lost
// when decimal strings are summed as doubles.
TEST(NotaFiscal, TheRecordedNFeAreReadWholeAndTheirItemsAddUpToTheTotal) {
  const RetornoDistribuicao retorno = LeRetornoDistribuicao(testing::RespostaSoapDistribuicao(
      ReadFileBytes(testing::AmostraNFe("retDistDFeInt_138_distNSU.xml"))));
  int notas = 0;
  for (const DocumentoDistribuido& fechado : retorno.documentos) {
    // Entries of any other type are skipped, so only procNFe documents count toward the total
    // checked at the end.
    if (fechado.tipo != "procNFe") continue;
    // Only the opened copy's xml is read. The entry as listed in the reply is not parsed directly.
    const DocumentoDistribuido d = AbreDocumento(fechado);
    SCOPED_TRACE(d.NSU);
    ++notas;
    NotaFiscal nota;
    std::string erro;
    ASSERT_TRUE(LeNotaFiscal(d.xml, nota, erro)) << erro;
    EXPECT_TRUE(nota.Autorizada());
    EXPECT_EQ(nota.cStat, "100");
    EXPECT_NE(d.xml.find("<chNFe>" + nota.chave + "</chNFe>"), std::string::npos);
    EXPECT_FALSE(nota.emitente.xNome.empty());
    // Without items, the sum below would be zero and the total check would say nothing useful, so
    // the test stops here.
    ASSERT_FALSE(nota.itens.empty());
    double soma = 0;
    for (const ItemNota& item : nota.itens) {
      EXPECT_FALSE(item.xProd.empty()) << item.nItem;
      soma += std::stod(item.vProd);
    }
    EXPECT_NEAR(soma, std::stod(nota.vProd), 0.005);
  }
  // The recorded reply holds 19 procNFe documents. A lower count means entries were skipped before
  // reaching the reader.
  EXPECT_EQ(notas, 19);
}

TEST(NotaFiscal, OneRecordedNFeFieldByField) {
  NotaFiscal n;
  std::string erro;
  ASSERT_TRUE(LeNotaFiscal(
      ReadFileBytes(testing::AmostraNFe("docZip_NSU000000000016223_procNFe_v4.00.xml")), n, erro))
      << erro;
  EXPECT_EQ(n.chave, "35200800278345000101550010000225861471322227");
  EXPECT_EQ(n.mod, "55");
  EXPECT_EQ(n.nNF, "22586");
  EXPECT_EQ(n.emitente.documento, "00278345000101");
  EXPECT_EQ(n.emitente.xNome, "TRAJANO BORGES LATICINIOS LTDA. - ME");
  EXPECT_EQ(n.emitente.endereco.xMun, "JARDINOPOLIS");
  EXPECT_EQ(n.destinatario.documento, "23765766000162");
  EXPECT_EQ(n.destinatario.xNome, "RAIZS ORGANICOS LTDA");
  EXPECT_EQ(n.destinatario.endereco.xLgr, "AVENIDA PAULISTA");
  ASSERT_EQ(n.itens.size(), 8u);
  EXPECT_EQ(n.itens[0].xProd, "MUSS.BUFALA MANTA ORGANICA");
  EXPECT_EQ(n.itens[0].nItem, "1");
  EXPECT_FALSE(n.itens[0].CFOP.empty());
  EXPECT_FALSE(n.itens[0].CST.empty());
  EXPECT_EQ(n.vNF, "2631.44");
  EXPECT_EQ(n.nProt, "135200720902413");
  EXPECT_EQ(n.dhRecbto, "2020-08-20T12:22:22-03:00");
}

TEST(NotaFiscal, WhatIsNotAnNFeIsRefusedAndABareOneHasNoAuthorisation) {
  const std::string nfe =
      ReadFileBytes(testing::AmostraNFe("docZip_NSU000000000016223_procNFe_v4.00.xml"));
  // Cutting before protNFe and closing nfeProc again leaves a well-formed proc with no protocol.
  // It must still read in full, with all 8 items, but it must not count as authorised.
  const std::string semProtocolo = nfe.substr(0, nfe.find("<protNFe")) + "</nfeProc>";
  NotaFiscal nota;
  std::string erro;
  ASSERT_TRUE(LeNotaFiscal(semProtocolo, nota, erro)) << erro;
  EXPECT_FALSE(nota.Autorizada());
  EXPECT_EQ(nota.itens.size(), 8u);

  struct Case {
    const char* nome;
    std::string xml, motivo;
  } cases[] = {
      {"truncated", nfe.substr(0, nfe.size() / 2), "XML inválido"},
      {"a summary, not an NF-e",
       ReadFileBytes(testing::AmostraNFe("docZip_NSU000000000016222_resNFe_v1.01.xml")),
       "XML sem NFe/infNFe"},
      {"a key of the wrong length",
       [&] {
         std::string x = nfe;
         // The 44 characters after Id="NFe are replaced by four. The reader must refuse the key
         // and name its length, 4, in the error.
         x.replace(x.find("Id=\"NFe") + 7, 44, "3520");
         return x;
       }(),
       "chave de acesso com 4 caracteres"},
      {"a DOCTYPE", "<!DOCTYPE NFe [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><NFe>&x;</NFe>",
       "DOCTYPE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nome);
    // The same nota and erro are reused in every case, so each refusal has to write its own reason
    // into erro.
    EXPECT_FALSE(LeNotaFiscal(c.xml, nota, erro));
    EXPECT_NE(erro.find(c.motivo), std::string::npos) << erro;
  }
}

}  // namespace
}  // namespace velkor
