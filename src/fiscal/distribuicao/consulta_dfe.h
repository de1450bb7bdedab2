#pragma once
// One run of the NF-e distribution for the company: queries by last NSU until the service
// has nothing more (or the run's query limit), registering each reply's documents.
//
// The national service answers 137 ("nothing found") when a company is up to date and then
// wants an hour's rest: a query inside it is refused with 656 and blocks the company for an
// hour more. So a run that reaches the end (137, or ultNSU equal to maxNSU), or meets 656,
// succeeds and is not retried the same day, and a run does not query at all while the last
// reply recorded for the company's CNPJ in DFE_CONSULTA (written by any machine) said
// "nothing more" (NSU_ULTIMO at least NSU_MAXIMO: 137, the end, or 656 with zeros) less
// than 61 minutes ago.
//
// Each reply is committed in one transaction with the NSU it brings: ULTIMO_NSU, the
// DFE_CONSULTA row and the registrations of its documents go together, so a crash or a
// failed commit brings the same documents again instead of losing them. A document that
// cannot be registered is logged and skipped; the others are kept.

#include <cstdint>
#include <functional>
#include <string>

#include "fiscal/distribuicao/distribuicao_dfe.h"
#include "net/http.h"
#include "session/session.h"

namespace velkor {

// What the run needs from the fiscal configuration.
struct ConfiguracaoDaConsulta {
  int tpAmb = 1;
  int cUFAutor = 0;            // IBGE code of the company's state
  std::string documento;       // the company's CNPJ or CPF, digits
  std::int32_t idEmpresa = 0;  // the company's ID_PESSOA
  std::string url;             // the service's address
  ClienteHttp cliente;         // time-outs, CA file, the certificate and its password
  int tentativas = 3;          // per query, while the transport fails
  int intervaloMs = 100;
  int consultasPorExecucao = 20;  // used when MAX_CONSULTAS is not above 0
  std::string pastaLog;           // where the diagnostic files go
  // Stores a full NF-e's XML in the archive under its key; true when stored.
  std::function<bool(const std::string& chave, const std::string& xml)> arquivaXML;
};

// The run; true when it ended as planned (also on 137, 656, the one-hour rest, the query
// limit, and a query that raised), false when the service answered another status.
[[nodiscard]] bool ExecutaConsultaDFe(TDataSession& FSessao, const ConfiguracaoDaConsulta& FConfig);

// Registers one reply as a run does: in one transaction its NSU state, the DFE_CONSULTA row
// and (for 138) its documents, then the diagnostic files.
void RegistraRetornoDFe(TDataSession& FSessao, const ConfiguracaoDaConsulta& FConfig,
                        const RetornoDistribuicao& FRetorno);

// Minutes the service wants between a "nothing more" reply and the next query.
inline constexpr int kMinutosDeEspera = 61;

// The last reply recorded in DFE_CONSULTA for a CNPJ (or CPF), by any machine, and how long
// ago by the database's clock.
struct UltimaConsultaDFe {
  bool Existe = false;
  DateTime DataHora{};
  std::int64_t NsuUltimo = 0, NsuMaximo = 0;
  std::int64_t Segundos = 0;  // since it was recorded

  // It said "nothing more": 137, the end (ultNSU equal to maxNSU), or 656 with zeros.
  bool NadaMais() const { return NsuUltimo >= NsuMaximo; }
  // Seconds of the service's rest still to wait before the next query; 0: allowed now.
  std::int64_t EsperaRestante() const;
};
UltimaConsultaDFe LeUltimaConsultaDFe(Connection& FDados, const std::string& FDocumento);

}  // namespace velkor
