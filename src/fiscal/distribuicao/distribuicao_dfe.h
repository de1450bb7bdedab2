#pragma once
// The protocol of the national NF-e distribution service (NFeDistribuicaoDFe): the query
// by last NSU in a SOAP 1.2 envelope, sent over HTTPS with the company's certificate, and
// its reply with the documents (docZip) addressed to the company.

#include <cstddef>
#include <string>
#include <vector>

#include "net/http.h"

namespace velkor {

inline constexpr const char* kAcaoDistribuicao =
    "http://www.portalfiscal.inf.br/nfe/wsdl/NFeDistribuicaoDFe/nfeDistDFeInteresse";

// The query by last NSU.
struct PedidoDistribuicao {
  int tpAmb = 1;          // 1 production, 2 homologation
  int cUFAutor = 0;       // IBGE code of the company's state
  std::string documento;  // the company's CNPJ (14 digits) or CPF (11 digits)
  std::string ultNSU;     // digits, sent in 15
};

// The distDFeInt element, version 1.01. A document that is not 11 or 14 digits, an NSU
// that is not up to 15 digits, or an environment other than 1 or 2 raises
// std::invalid_argument.
std::string DistDFeInt(const PedidoDistribuicao& pedido);

// The SOAP 1.2 envelope of nfeDistDFeInteresse around a distDFeInt.
std::string EnvelopeDistribuicao(const std::string& distDFeInt);

// The service sends at most 50 documents in a reply.
inline constexpr std::size_t kDocumentosPorRetorno = 50;
// The documents of one reply together, inflated: 50 of the largest real NF-e stay far
// below, while 50 crafted docZips at the limit of one document would reach 400 MiB.
inline constexpr std::size_t kRetornoDescompactadoMaximo = 64 * 1024 * 1024;

// One document of a reply. A reply keeps it compressed; AbreDocumento gives it with its XML.
struct DocumentoDistribuido {
  std::string NSU;     // may be empty: not every reply gives it
  std::string schema;  // as given, e.g. "resNFe_v1.01.xsd"
  std::string tipo;    // the schema's name before "_v": resNFe, resEvento, procNFe, ...
  std::string xml;     // the decoded document once opened; empty in a reply as read
  std::string erro;    // why it could not be decoded
  std::string gzip;    // the docZip's gzip bytes, checked; empty when it could not be decoded
  std::size_t tamanho = 0;  // bytes of its XML
};

struct RetornoDistribuicao {
  std::string cStat, xMotivo, ultNSU, maxNSU;  // ultNSU and maxNSU may be missing (empty)
  std::vector<DocumentoDistribuido> documentos;
};

// The reply in a SOAP 1.1 or 1.2 answer (headers ignored). An answer that is not XML, has
// a DOCTYPE, is a SOAP fault (its reason in the message), holds no retDistDFeInt, holds
// more than 50 documents, or whose documents would inflate to more than 64 MiB together
// raises std::runtime_error. Each docZip is inflated once to be checked, one at a time,
// without keeping its XML; one that cannot be decoded is kept with its error.
RetornoDistribuicao LeRetornoDistribuicao(const std::string& resposta);

// A document of a reply with its XML: the documents of a reply are opened one at a time
// and let go before the next, so that memory holds one document's XML, not the reply's.
// One that could not be decoded comes back without XML, one that has its XML as it is.
DocumentoDistribuido AbreDocumento(const DocumentoDistribuido& documento);

// Posts the envelope to the service with the client's TLS settings, up to `tentativas`
// times `intervaloMs` apart while the transport fails; the answer's body, whatever its
// status (a SOAP fault comes with 500). The last transport failure raises.
std::string EnviaDistribuicao(ClienteHttp cliente, const std::string& url,
                              const std::string& envelope, int tentativas, int intervaloMs);

}  // namespace velkor
