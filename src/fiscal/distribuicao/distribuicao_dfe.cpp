/*
 * Builds the distDFeInt query and its SOAP 1.2 envelope, posts it with retries on transport
 * failure, and reads the reply into a RetornoDistribuicao whose documents stay gzip-compressed.
 * Reading inflates each docZip once only to check it and count its bytes, so a reply's documents
 * never sit in memory as XML together. AbreDocumento later inflates a single document when it is
 * needed. The calls run in this order: DistDFeInt, EnvelopeDistribuicao, EnviaDistribuicao,
 * LeRetornoDistribuicao, then AbreDocumento for each document.
 */
#include "fiscal/distribuicao/distribuicao_dfe.h"

#include <chrono>
#include <stdexcept>
#include <thread>

#include "common/utf8.h"
#include "fiscal/distribuicao/doc_zip.h"
#include "fiscal/xml_seguro.h"

namespace velkor {
namespace {

constexpr const char* kNamespaceNFe = "http://www.portalfiscal.inf.br/nfe";
constexpr const char* kNamespaceServico =
    "http://www.portalfiscal.inf.br/nfe/wsdl/NFeDistribuicaoDFe";
// The NSU is sent zero-padded to this width.
constexpr std::size_t kDigitosNSU = 15;

// True only for a non-empty string made entirely of the characters OnlyDigits keeps, so "" and
// "12a" are both false.
bool SoDigitos(const std::string& texto) { return !texto.empty() && OnlyDigits(texto) == texto; }

std::string NSUEmQuinzeDigitos(const std::string& nsu) {
  // An empty NSU, one with a non-digit, or one longer than 15 digits is refused rather than cut.
  // Example: "123" gets 12 zeros and becomes "000000000000123".
  if (!SoDigitos(nsu) || nsu.size() > kDigitosNSU)
    throw std::invalid_argument("NSU inválido para a consulta: \"" + nsu + "\"");
  return std::string(kDigitosNSU - nsu.size(), '0') + nsu;
}

std::string TagDoDocumento(const std::string& documento) {
  // The length alone picks the tag: 14 digits gives CNPJ and 11 digits gives CPF. Anything else is
  // refused, including a formatted number with dots or slashes.
  if (SoDigitos(documento) && documento.size() == 14) return "CNPJ";
  if (SoDigitos(documento) && documento.size() == 11) return "CPF";
  throw std::invalid_argument("CNPJ ou CPF inválido para a consulta: \"" + documento + "\"");
}

// The schema's name before its version: "resNFe_v1.01.xsd" gives "resNFe".
std::string TipoDoSchema(const std::string& schema) {
  // A schema without "_v" falls back to the part before the first dot, e.g. "resNFe.xsd" gives
  // "resNFe". With neither, the whole string is returned.
  const std::size_t versao = schema.find("_v");
  return versao == std::string::npos ? schema.substr(0, schema.find('.'))
                                     : schema.substr(0, versao);
}

// A docZip checked, its inflated bytes added to `descompactados` (also those of a document
// refused: they were inflated all the same).
DocumentoDistribuido LeDocZip(pugi::xml_node docZip, std::size_t& descompactados) {
  DocumentoDistribuido documento;
  documento.NSU = docZip.attribute("NSU").value();
  documento.schema = docZip.attribute("schema").value();
  documento.tipo = TipoDoSchema(documento.schema);
  std::size_t bytes = 0;
  // ConfereDocZip inflates the trimmed Base64 under the per-document limit. On failure its reason
  // stays in erro and the gzip bytes are dropped, so AbreDocumento returns the document without
  // XML; tamanho stays 0.
  if (!ConfereDocZip(Trim(docZip.text().get()), documento.gzip, bytes, documento.erro))
    documento.gzip.clear();
  else
    documento.tamanho = bytes;
  // Counted whether or not the check passed, so a refused docZip that inflated far still weighs on
  // the reply's total.
  descompactados += bytes;
  return documento;
}

// The reason of a SOAP 1.2 (Reason/Text) or 1.1 (faultstring) fault.
std::string TextoDaFalha(pugi::xml_node falha) {
  // Text is tried before faultstring; the first one ElementoLocal finds gives the reason.
  for (const char* nome : {"Text", "faultstring"})
    if (pugi::xml_node texto = ElementoLocal(falha, nome)) return Trim(texto.text().get());
  return "sem descrição";
}

}  // namespace

std::string DistDFeInt(const PedidoDistribuicao& pedido) {
  // Every input is validated before any XML is written, so a bad request raises without leaving a
  // partial string.
  if (pedido.tpAmb != 1 && pedido.tpAmb != 2)
    throw std::invalid_argument("Ambiente inválido para a consulta: " +
                                std::to_string(pedido.tpAmb));
  const std::string tag = TagDoDocumento(pedido.documento);
  std::string xml = std::string("<distDFeInt xmlns=\"") + kNamespaceNFe + "\" versao=\"1.01\">";
  xml += "<tpAmb>" + std::to_string(pedido.tpAmb) + "</tpAmb>";
  // cUFAutor is optional and is left out when it is zero or negative.
  if (pedido.cUFAutor > 0) xml += "<cUFAutor>" + std::to_string(pedido.cUFAutor) + "</cUFAutor>";
  // The document needs no escaping: TagDoDocumento accepted it only as digits.
  xml += "<" + tag + ">" + pedido.documento + "</" + tag + ">";
  xml += "<distNSU><ultNSU>" + NSUEmQuinzeDigitos(pedido.ultNSU) + "</ultNSU></distNSU>";
  return xml + "</distDFeInt>";
}

std::string EnvelopeDistribuicao(const std::string& distDFeInt) {
  return std::string(
             "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
             "<soap12:Envelope xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\">"
             "<soap12:Body><nfeDistDFeInteresse xmlns=\"") +
         kNamespaceServico + "\"><nfeDadosMsg>" + distDFeInt +
         "</nfeDadosMsg></nfeDistDFeInteresse></soap12:Body></soap12:Envelope>";
}

RetornoDistribuicao LeRetornoDistribuicao(const std::string& resposta) {
  pugi::xml_document documento;
  std::string erro;
  if (!LeXmlSeguro(resposta, documento, erro))
    throw std::runtime_error("Resposta do serviço de distribuição: " + erro);
  // The fault is looked for first, since a fault answer carries no retDistDFeInt.
  if (pugi::xml_node falha = ElementoLocal(documento, "Fault"))
    throw std::runtime_error("Falha SOAP do serviço de distribuição: " + TextoDaFalha(falha));
  pugi::xml_node ret = ElementoLocal(documento, "retDistDFeInt");
  if (!ret) throw std::runtime_error("Resposta do serviço de distribuição sem retDistDFeInt");
  RetornoDistribuicao retorno;
  retorno.cStat = Trim(TextoLocal(ret, "cStat"));
  retorno.xMotivo = Trim(TextoLocal(ret, "xMotivo"));
  retorno.ultNSU = Trim(TextoLocal(ret, "ultNSU"));
  retorno.maxNSU = Trim(TextoLocal(ret, "maxNSU"));
  // Without loteDistDFeInt this is a null pugixml node, whose first_child is null too, so the
  // reply simply has no documents.
  pugi::xml_node lote = ElementoLocal(ret, "loteDistDFeInt");
  std::size_t itens = 0;
  // Elements are counted before anything is inflated, so an oversized batch is refused without
  // decompression work. Text and comment nodes are not counted.
  for (pugi::xml_node item = lote.first_child(); item; item = item.next_sibling())
    itens += item.type() == pugi::node_element;
  if (itens > kDocumentosPorRetorno)
    throw std::runtime_error("Resposta do serviço de distribuição com " + std::to_string(itens) +
                             " documentos: o serviço envia no máximo " +
                             std::to_string(kDocumentosPorRetorno));
  std::size_t descompactados = 0;
  for (pugi::xml_node item = lote.first_child(); item; item = item.next_sibling()) {
    if (item.type() != pugi::node_element) continue;
    retorno.documentos.push_back(LeDocZip(item, descompactados));
    // The running total is checked after each document. At 8 MiB per document, eight documents at
    // the limit reach exactly 67,108,864 bytes and pass. A ninth raises, and the whole retorno is
    // discarded.
    if (descompactados > kRetornoDescompactadoMaximo)
      throw std::runtime_error("Resposta do serviço de distribuição com documentos maiores que " +
                               std::to_string(kRetornoDescompactadoMaximo) +
                               " bytes ao descompactar");
  }
  return retorno;
}

DocumentoDistribuido AbreDocumento(const DocumentoDistribuido& documento) {
  if (!documento.xml.empty()) return documento;  // made in memory, or opened already
  // Member order is NSU, schema, tipo, xml, erro, gzip, tamanho. The copy leaves the gzip bytes
  // behind, so the opened document holds only its XML.
  DocumentoDistribuido aberto{
      documento.NSU, documento.schema, documento.tipo, "", documento.erro, "", documento.tamanho};
  // A document refused while reading has no gzip bytes and comes back with its erro and empty XML.
  if (documento.gzip.empty()) return aberto;
  // tamanho was counted when the reply was checked, so reserving it lets the appends fill the
  // string without reallocating.
  aberto.xml.reserve(documento.tamanho);
  // The document was inflated whole when the reply was read: failing now is a fault.
  if (!DescompactaDocZip(documento.gzip, aberto.xml, aberto.erro))
    throw std::runtime_error("Documento NSU " + documento.NSU +
                             " não descompactado: " + aberto.erro);
  return aberto;
}

std::string EnviaDistribuicao(ClienteHttp cliente, const std::string& url,
                              const std::string& envelope, int tentativas, int intervaloMs) {
  // cliente is a copy, so this content type, carrying the SOAP action, applies only to this call.
  cliente.ContentType =
      std::string("application/soap+xml; charset=utf-8; action=\"") + kAcaoDistribuicao + "\"";
  // Example: tentativas 3 and intervaloMs 500 make at most three posts with two half-second
  // pauses. With tentativas 1 or less, the first failure is rethrown.
  for (int tentativa = 1;; ++tentativa) {
    try {
      // Only ErroDeTransporte is retried. Any other exception leaves at once, and any answer
      // returns its body whatever its status.
      return EnviaRequisicaoHttp(cliente, url, THttpMethod::hmPost, envelope).Corpo;
    } catch (const ErroDeTransporte&) {  // the service's peer may answer the next try
      if (tentativa >= tentativas) throw;
    }
    // The pause comes only after a failed try, never before the first.
    std::this_thread::sleep_for(std::chrono::milliseconds(intervaloMs));
  }
}

}  // namespace velkor
