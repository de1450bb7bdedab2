// The protocol of the NF-e distribution: the query as the service's schema wants it, the
// recorded replies read back (documents decoded byte for byte), every malformed reply
// refused with its reason, and the query sent over HTTPS with the company's certificate.

#include "fiscal/distribuicao/distribuicao_dfe.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <zlib.h>

#include <fstream>
#include <string>

#include "common/base64.h"
#include "fiscal/distribuicao/doc_zip.h"
#include "fiscal/distribuicao/documento_dfe.h"
#include "support/https_server.h"
#include "support/nfe_amostras.h"
#include "support/pki_de_teste.h"
#include "support/temp_dir.h"

namespace velkor {
namespace {

using testing::ReadFileBytes;

// The service's schemas, against which the built query is validated.
const std::string kXsd = VELKOR_SOURCE_DIR "/tests/fixtures/nfe/xsd/dist_dfe/";

// windowBits 16 + MAX_WBITS writes a gzip header and trailer rather than a zlib stream. The buffer
// is deflateBound plus slack, so the single Z_FINISH call can complete, and resize keeps only the
// total_out bytes.
std::string Gzip(const std::string& bytes) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, bytes.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// A 138 reply whose ultNSU and maxNSU are both 9, around the given docZip elements.
std::string Lote(const std::string& docZips) {
  return testing::RespostaSoapDistribuicao(
      "<retDistDFeInt xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.01\"><tpAmb>1</tpAmb>"
      "<cStat>138</cStat><xMotivo>Documento(s) localizado(s)</xMotivo><ultNSU>000000000000009"
      "</ultNSU><maxNSU>000000000000009</maxNSU><loteDistDFeInt>" +
      docZips + "</loteDistDFeInt></retDistDFeInt>");
}

// Each query must contain its fragment and pass xmllint against distDFeInt_v1.01.xsd (exit status
// 0); ultNSU "0" comes out padded to 15 digits, and an 11-digit document goes as CPF.
TEST(DistribuicaoDFe, TheQueryIsValidForTheServicesSchema) {
  testing::TempDir dir;
  struct Case {
    PedidoDistribuicao pedido;
    const char* trecho;
  } cases[] = {
      {{1, 35, "12345678000195", "0"},
       "<CNPJ>12345678000195</CNPJ><distNSU><ultNSU>000000000000000"},
      {{2, 41, "12345678909", "16264"},
       "<tpAmb>2</tpAmb><cUFAutor>41</cUFAutor><CPF>12345678909</CPF>"},
  };
  for (const Case& c : cases) {
    const std::string xml = DistDFeInt(c.pedido);
    EXPECT_NE(xml.find(c.trecho), std::string::npos) << xml;
    testing::WriteFileBytes(dir / "pedido.xml", xml);
    EXPECT_EQ(testing::RunShell("xmllint --noout --schema '" + kXsd + "distDFeInt_v1.01.xsd' '" +
                                (dir / "pedido.xml") + "' 2>/dev/null"),
              0)
        << xml;
  }
  // The envelope puts the query inside nfeDadosMsg unchanged.
  EXPECT_NE(EnvelopeDistribuicao("<x/>").find("<nfeDadosMsg><x/></nfeDadosMsg>"),
            std::string::npos);
  // DistDFeInt refuses each of these with invalid_argument: a 13-digit CNPJ, a punctuated one, a
  // 16-digit NSU, an NSU with a letter, and tpAmb 3.
  for (const PedidoDistribuicao& ruim :
       {PedidoDistribuicao{1, 35, "1234567800019", "0"},
        PedidoDistribuicao{1, 35, "12.345.678/0001-95", "0"},
        PedidoDistribuicao{1, 35, "12345678000195", "1234567890123456"},
        PedidoDistribuicao{1, 35, "12345678000195", "12a"},
        PedidoDistribuicao{3, 35, "12345678000195", "0"}})
    EXPECT_THROW(DistDFeInt(ruim), std::invalid_argument) << ruim.documento << " " << ruim.ultNSU;
}

TEST(DistribuicaoDFe, TheRecordedReplyGivesItsFiftyDocumentsByteForByte) {
  const RetornoDistribuicao retorno = LeRetornoDistribuicao(testing::RespostaSoapDistribuicao(
      ReadFileBytes(testing::AmostraNFe("retDistDFeInt_138_distNSU.xml"))));
  EXPECT_EQ(retorno.cStat, "138");
  EXPECT_EQ(retorno.ultNSU, "000000000016264");
  EXPECT_EQ(retorno.maxNSU, "000000000020175");
  ASSERT_EQ(retorno.documentos.size(), 50u);
  // None of the 50 items failed to decode.
  for (const DocumentoDistribuido& d : retorno.documentos) EXPECT_TRUE(d.erro.empty()) << d.NSU;
  struct Case {
    std::size_t indice;
    const char* arquivo;
    const char* tipo;
  } cases[] = {
      {2, "docZip_NSU000000000016217_resEvento_v1.01.xml", "resEvento"},
      {7, "docZip_NSU000000000016222_resNFe_v1.01.xml", "resNFe"},
      {8, "docZip_NSU000000000016223_procNFe_v4.00.xml", "procNFe"},
      {47, "docZip_NSU000000000016262_procEventoNFe_v1.00.xml", "procEventoNFe"},
  };
  for (const Case& c : cases) {
    const DocumentoDistribuido& d = retorno.documentos[c.indice];
    EXPECT_EQ(d.tipo, c.tipo);
    // Each recording's file name carries its item's NSU.
    EXPECT_NE(std::string(c.arquivo).find(d.NSU), std::string::npos) << d.NSU;
    // The decompressed XML is not filled in by reading the reply; AbreDocumento produces it on
    // demand.
    EXPECT_TRUE(d.xml.empty()) << "kept compressed until opened";
    EXPECT_EQ(AbreDocumento(d).xml, ReadFileBytes(testing::AmostraNFe(c.arquivo))) << c.arquivo;
  }
  // The SOAP 1.1 recording and a 137 without ultNSU and maxNSU read as well.
  const RetornoDistribuicao soap11 = LeRetornoDistribuicao(
      ReadFileBytes(testing::AmostraNFe("soap11_retDistDFeInt_137_consChNFe_response.xml")));
  // A 137 in a SOAP 1.1 body without ultNSU yields an empty string and no documents.
  EXPECT_EQ(soap11.cStat, "137");
  EXPECT_EQ(soap11.ultNSU, "");
  EXPECT_TRUE(soap11.documentos.empty());
}

TEST(DistribuicaoDFe, TheFieldsOfEachKindOfDocument) {
  const RetornoDistribuicao retorno = LeRetornoDistribuicao(testing::RespostaSoapDistribuicao(
      ReadFileBytes(testing::AmostraNFe("retDistDFeInt_138_distNSU.xml"))));
  // Item 7 is the summary and item 8 the full NF-e of the same key; item 47 is an event on another
  // NF-e.
  CamposDoDocumento resumo, completo, evento;
  std::string erro;
  ASSERT_TRUE(LeCamposDoDocumento(AbreDocumento(retorno.documentos[7]), resumo, erro)) << erro;
  ASSERT_TRUE(LeCamposDoDocumento(AbreDocumento(retorno.documentos[8]), completo, erro)) << erro;
  ASSERT_TRUE(LeCamposDoDocumento(AbreDocumento(retorno.documentos[47]), evento, erro)) << erro;
  EXPECT_EQ(resumo.chNFe, "35200800278345000101550010000225861471322227");
  // The summary and the full document must give the same fields.
  for (const CamposDoDocumento* nfe : {&resumo, &completo}) {
    EXPECT_EQ(nfe->chNFe, resumo.chNFe);
    EXPECT_EQ(nfe->CNPJCPF, "00278345000101");
    EXPECT_EQ(nfe->xNome, "TRAJANO BORGES LATICINIOS LTDA. - ME");
    EXPECT_EQ(nfe->IE, "399078817117");
    EXPECT_EQ(nfe->tpNF, "1");
    EXPECT_EQ(nfe->vNF, "2631.44");
    EXPECT_EQ(nfe->nProt, "135200720902413");
    EXPECT_EQ(nfe->dhRecbto, "2020-08-20T12:22:22-03:00");
    EXPECT_EQ(nfe->cSitNFe, "1");
  }
  EXPECT_EQ(evento.tpEvento, "210210");
  EXPECT_EQ(evento.cOrgao, "91");
  EXPECT_EQ(evento.xEvento, "Ciencia da Operacao");
  EXPECT_EQ(evento.IdEvento, "ID2102103520082376576600016255001000147918151026503601");
  EXPECT_EQ(evento.chNFe, "35200823765766000162550010001479181510265036");
  // The event's protocol number only has to be present.
  EXPECT_FALSE(evento.nProt.empty());
}

TEST(DistribuicaoDFe, MalformedRepliesAreRefusedWithTheirReason) {
  struct Case {
    const char* nome;
    std::string resposta, motivo;
  } cases[] = {
      {"not XML", "<html>Service Unavailable", "XML inválido"},
      {"a DOCTYPE with an external entity",
       "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><r>&x;</r>",
       "DOCTYPE"},
      {"a SOAP fault",
       "<soap:Envelope "
       "xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body><soap:Fault>"
       "<soap:Code><soap:Value>soap:Receiver</soap:Value></soap:Code><soap:Reason><soap:Text "
       "xml:lang=\"pt\">Server was unable to process request</soap:Text></soap:Reason></soap:Fault>"
       "</soap:Body></soap:Envelope>",
       "Server was unable to process request"},
      {"no reply element", testing::RespostaSoapDistribuicao("<outro/>"), "sem retDistDFeInt"},
  };
  // Each reply must throw a runtime_error whose text contains the reason: invalid XML, a DOCTYPE
  // (refused whatever its entity), the SOAP fault's text, or a body without retDistDFeInt.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nome);
    try {
      LeRetornoDistribuicao(c.resposta);
      // Reached only when nothing was thrown.
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.motivo), std::string::npos) << e.what();
    }
  }
}

TEST(DistribuicaoDFe, ADocZipThatCannotBeOpenedIsKeptWithItsError) {
  const std::string resumo =
      ReadFileBytes(testing::AmostraNFe("docZip_NSU000000000016222_resNFe_v1.01.xml"));
  // 64 MiB of zeros gzip to some 64 KiB: decompression stops at the limit.
  const std::string bomba = Base64Encode(Gzip(std::string(64u << 20, '\0')));
  const std::string sobre = Base64Encode(Gzip(resumo));
  // Five items: bad Base64, Base64 of plain text, the bomb, one without NSU, and a valid summary
  // under an unknown schema. The reply is still read, and each failure stays on its own item.
  const RetornoDistribuicao retorno = LeRetornoDistribuicao(
      Lote("<docZip NSU=\"000000000000001\" schema=\"resNFe_v1.01.xsd\">não é base64!</docZip>"
           "<docZip NSU=\"000000000000002\" schema=\"resNFe_v1.01.xsd\">" +
           Base64Encode("texto puro") +
           "</docZip><docZip NSU=\"000000000000003\" schema=\"resNFe_v1.01.xsd\">" + bomba +
           "</docZip><docZip schema=\"resNFe_v1.01.xsd\">" + sobre +
           "</docZip><docZip NSU=\"000000000000005\" schema=\"outroDoc_v9.99.xsd\">" + sobre +
           "</docZip>"));
  ASSERT_EQ(retorno.documentos.size(), 5u);
  // The first three items carry their errors in this order, and opening them gives empty XML.
  const char* erros[] = {"não é Base64", "não é gzip", "documento maior que"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_NE(retorno.documentos[i].erro.find(erros[i]), std::string::npos)
        << retorno.documentos[i].erro;
    EXPECT_TRUE(AbreDocumento(retorno.documentos[i]).xml.empty());
  }
  EXPECT_EQ(retorno.documentos[3].NSU, "") << "a docZip without NSU is still read";
  EXPECT_EQ(AbreDocumento(retorno.documentos[3]).xml, resumo);
  CamposDoDocumento campos;
  std::string erro;
  // The unknown schema decodes but fails when its fields are read.
  EXPECT_FALSE(LeCamposDoDocumento(AbreDocumento(retorno.documentos[4]), campos, erro));
  EXPECT_NE(erro.find("schema desconhecido = outroDoc_v9.99.xsd"), std::string::npos) << erro;
  // Reading the fields of an item that failed to decode reports its decoding error.
  EXPECT_FALSE(LeCamposDoDocumento(AbreDocumento(retorno.documentos[0]), campos, erro));
  EXPECT_NE(erro.find("não é Base64"), std::string::npos) << erro;
}

// The peak of the process's resident memory, in bytes, from now on: the kernel's mark is
// put back to what is resident now (where it allows it), so that an earlier test's peak in
// the same process does not hide this one's.
long PicoDeMemoriaDesde() {
  std::ofstream("/proc/self/clear_refs") << "5";
  rusage uso{};
  getrusage(RUSAGE_SELF, &uso);
  // ru_maxrss counts kilobytes on Linux, hence the factor 1024.
  return uso.ru_maxrss * 1024L;
}
// Reads the peak without resetting it, for comparison with a value taken before by
// PicoDeMemoriaDesde.
long PicoDeMemoria() {
  rusage uso{};
  getrusage(RUSAGE_SELF, &uso);
  return uso.ru_maxrss * 1024L;
}

// The NSUs 100, 101, ... are not padded to 15 digits, and every item carries the same payload.
std::string DocZips(int quantos, const std::string& base64) {
  std::string lote;
  for (int i = 0; i < quantos; ++i)
    lote += "<docZip NSU=\"" + std::to_string(100 + i) + "\" schema=\"resNFe_v1.01.xsd\">" +
            base64 + "</docZip>";
  return lote;
}

TEST(DistribuicaoDFe, AReplyIsLimitedToFiftyDocumentsAndSixtyFourMebibytesInflated) {
  const std::string resumo = Base64Encode(
      Gzip(ReadFileBytes(testing::AmostraNFe("docZip_NSU000000000016222_resNFe_v1.01.xml"))));
  // 8 MiB of zeros gzip to about 8 KiB: the largest document taken, in a small reply.
  const std::string grande = Base64Encode(Gzip(std::string(kDocZipTamanhoMaximo, '\0')));
  // The count is refused above 50 and the total inflated size above 67108864 bytes. The
  // 64-document case reports the count. 8 × 8 MiB is exactly 67108864 and is taken, while 9 items,
  // or 8 plus a small one, go over.
  struct Case {
    const char* nome;
    std::string resposta;
    const char* recusa;  // nullptr: taken
  } cases[] = {
      {"50 documents", Lote(DocZips(50, resumo)), nullptr},
      {"51 documents", Lote(DocZips(51, resumo)), "com 51 documentos"},
      {"64 documents of 8 MiB", Lote(DocZips(64, grande)), "com 64 documentos"},
      {"8 documents of 8 MiB: 64 MiB", Lote(DocZips(8, grande)), nullptr},
      {"9 documents of 8 MiB", Lote(DocZips(9, grande)), "maiores que 67108864 bytes"},
      {"8 of 8 MiB and a small one", Lote(DocZips(8, grande) + DocZips(1, resumo)),
       "maiores que 67108864 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nome);
    // Every reply is under 1 MiB on the wire, so the refusals come from counts and inflated sizes.
    ASSERT_LT(c.resposta.size(), 1u << 20);
    const long antes = PicoDeMemoriaDesde();
    try {
      const RetornoDistribuicao retorno = LeRetornoDistribuicao(c.resposta);
      EXPECT_EQ(c.recusa, nullptr) << "taken";
      // The last item, the one that reaches the limit, must still decode without error.
      EXPECT_TRUE(retorno.documentos.back().erro.empty()) << retorno.documentos.back().erro;
    } catch (const std::runtime_error& e) {
      ASSERT_NE(c.recusa, nullptr) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.recusa), std::string::npos) << e.what();
    }
    // Each document is inflated to be checked, its XML not kept: the reply never holds
    // what its documents inflate to (under AddressSanitizer, with room to spare).
    EXPECT_LT(PicoDeMemoria() - antes, 100L << 20);
  }
  // A document taken is opened when used, one at a time.
  const RetornoDistribuicao retorno = LeRetornoDistribuicao(Lote(DocZips(2, grande)));
  EXPECT_TRUE(retorno.documentos[0].xml.empty());
  EXPECT_EQ(retorno.documentos[0].tamanho, kDocZipTamanhoMaximo);
  EXPECT_EQ(AbreDocumento(retorno.documentos[1]).xml, std::string(kDocZipTamanhoMaximo, '\0'));
}

TEST(DistribuicaoDFe, TheQueryGoesOverHttpsWithTheCompanysCertificate) {
  testing::TestPki pki;
  testing::HttpsTestServer servico(pki, true);
  ASSERT_TRUE(servico.Available()) << servico.Error();
  // A query for NSU zero in its envelope, which the service must receive unchanged.
  const std::string envelope = EnvelopeDistribuicao(DistDFeInt({1, 35, "12345678000195", "0"}));
  servico.Responde({200, "",
                    testing::RespostaSoapDistribuicao(
                        ReadFileBytes(testing::AmostraNFe("retDistDFeInt_137_consNSU.xml"))),
                    "application/soap+xml"});
  ClienteHttp cliente;
  cliente.CadeiaCA = pki.CaFile();
  cliente.CertificadoPkcs12 = pki.Pkcs12(testing::TestPki::Cliente::Valido);
  cliente.SenhaCertificado = testing::TestPki::kSenha;
  // Up to 3 attempts here.
  const RetornoDistribuicao retorno =
      LeRetornoDistribuicao(EnviaDistribuicao(cliente, servico.Url() + "/ws", envelope, 3, 10));
  EXPECT_EQ(retorno.cStat, "137");
  ASSERT_EQ(servico.Requisicoes().size(), 1u);
  const testing::RequisicaoRecebida pedido = servico.Requisicoes()[0];
  EXPECT_EQ(pedido.Corpo, envelope);
  // A SOAP 1.2 content type with the action parameter.
  EXPECT_EQ(
      pedido.Cabecalho("Content-Type"),
      std::string("application/soap+xml; charset=utf-8; action=\"") + kAcaoDistribuicao + "\"");

  // A refused handshake is a transport failure: tried as often as asked, then raised.
  cliente.CertificadoPkcs12 = pki.Pkcs12(testing::TestPki::Cliente::OutraAC);
  // Two attempts, then a runtime_error.
  EXPECT_THROW(EnviaDistribuicao(cliente, servico.Url() + "/ws", envelope, 2, 10),
               std::runtime_error);
}

}  // namespace
}  // namespace velkor
