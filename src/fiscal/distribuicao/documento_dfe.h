#pragma once
// The fields of a document received from the NF-e distribution that the manifest tables
// keep: an NF-e (summary resNFe or full nfeProc) or an event (summary resEvento or full
// procEventoNFe).

#include <string>

#include "fiscal/distribuicao/distribuicao_dfe.h"

namespace velkor {

struct CamposDoDocumento {
  // NF-e and event
  std::string chNFe;
  std::string CNPJCPF;   // the issuer's (NF-e) or the author's (event) CNPJ or CPF
  std::string dhRecbto;  // receipt by the authority
  std::string nProt;
  // NF-e
  std::string xNome, IE, dhEmi, tpNF, vNF, cSitNFe;
  // event
  std::string cOrgao, dhEvento, tpEvento, nSeqEvento, xEvento, IdEvento;
};

// The fields of the document by its kind (resNFe, procNFe, resEvento, procEventoNFe). False
// with the reason in `erro` for an undecoded or malformed document, another kind, or one
// without its 44-character key.
[[nodiscard]] bool LeCamposDoDocumento(const DocumentoDistribuido& documento,
                                       CamposDoDocumento& campos, std::string& erro);

// Whether the kind describes an NF-e (summary or full) rather than an event.
bool DocumentoDeNFe(const std::string& tipo);

}  // namespace velkor
