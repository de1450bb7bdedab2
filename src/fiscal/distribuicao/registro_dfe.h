#pragma once
// The rows a document received from the NF-e distribution leaves in the company's
// received-invoice manifest: one NFCOMPRA_MANIFESTO row per NF-e key (a summary first, the
// full document later completing the same row) and one NFCOMPRA_MANIFESTO_EVENTO row per
// event item. Texts are cut to their columns and characters the columns cannot hold become
// '?'; dates keep the document's own clock time (its offset is dropped).

#include <cstdint>

#include "db/connection.h"
#include "fiscal/distribuicao/documento_dfe.h"

namespace velkor {

// resNFe: the key's row, found or new, with the summary's fields; ID_EMITENTE = FIdEmpresa.
[[nodiscard]] bool DFeDistribuicaoRegistraResumoNFe(Connection& FDados,
                                                    const DocumentoDistribuido& FDocumento,
                                                    const CamposDoDocumento& FCampos,
                                                    std::int32_t FIdEmpresa);

// procNFe: the same row handling with ID_EMITENTE 1, and XML 1 when FArquivado (its XML is
// in the archive).
[[nodiscard]] bool DFeDistribuicaoRegistraProcessoNFe(Connection& FDados,
                                                      const DocumentoDistribuido& FDocumento,
                                                      const CamposDoDocumento& FCampos,
                                                      bool FArquivado);

// resEvento and procEventoNFe: a new event row, tied to the key's manifest row when there
// is one.
[[nodiscard]] bool DFeDistribuicaoRegistraEvento(Connection& FDados,
                                                 const DocumentoDistribuido& FDocumento,
                                                 const CamposDoDocumento& FCampos);

// "2020-08-20T12:22:22-03:00" as Firebird reads a timestamp ("2020-08-20 12:22:22"); empty
// stays empty.
std::string TimestampDoDocumento(const std::string& FDataHora);

}  // namespace velkor
