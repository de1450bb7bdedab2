#pragma once
// The monthly accounting closing: packs the company's fiscal documents of a closed month for
// its accountant and e-mails the package.
//
// The work folder is Temp/yyyyMM/ below the executable folder (yyyyMM of the closed month);
// in it one folder per group (the authorised NF-e with their DANFE, the authorised,
// cancelled and voided NFC-e, and the voidings by the date of their event) and beside each
// its ZIP file, made by the external archiver and added to on a later run. The closing is
// recorded in SISTEMA_FECHAMENTO with its ZIP files, marked in SISTEMA_REGISTRO
// ("NFE", "NFCE" and "EXECFECHAMENTOMENSAL" + yyyyMM), and its e-mail is left as a schedule
// row of the accounting kind. Folder names come from the month alone; a key read from the
// database names a file only in the form of a fiscal key (ChaveNomeiaArquivo).

#include <cstdint>
#include <string>

#include "session/registros.h"
#include "common/clock.h"
#include "queue/modelo.h"
#include "session/padrao.h"

namespace velkor {

class Trace;

class TDataSuporte : public TDataPadrao {
 public:
  // FAgendamento: the schedule row the closing runs for (none outside the queue). The
  // closing's e-mail is left as a pending one-off row of the accounting kind for this
  // machine (ID_FECHAMENTO), written through the queue in the commit of the closing's record
  // and that row's executed mark.
  explicit TDataSuporte(TDataSession& session, TAgendamento FAgendamento = {});

  // FMes "MM/yyyy", empty for the month before the current one. False when the month is not
  // one, a step fails or the e-mail row cannot be written (the closing then stays recorded).
  [[nodiscard]] bool ComandoExecutaFechamentoMensal(const std::string& FMes, bool FEnviarEmail);
  // E-mails the ZIP files of the recorded closing to the company, the accountant in copy.
  [[nodiscard]] bool ComandoEnviaEmailFechamentoMensal(std::int32_t FIdFechamento);

  // The steps of a closing, for the month of FDataIni (its work folder unless a closing
  // prepared one); FDataIni and FDataFin are the first and last moments of the month. Their
  // XML files reach the disk with the closing's sync, before it is recorded.
  [[nodiscard]] bool GeraFechamentoNFe(DateTime FDataIni, DateTime FDataFin);
  [[nodiscard]] bool GeraFechamentoNFCe(DateTime FDataIni, DateTime FDataFin);

  const std::string& PathTemp() const { return pathTemp_; }
  // The ZIP files made in this run, in the order made.
  const TArquivos& Arquivos() const { return arquivos_; }

 private:
  // The emitter (person 1) and the accountant of contributor 1 (Identificador 0 when there
  // is none), traced.
  TPessoa Emitente(const Trace& trace);
  TPessoa Contador(const Trace& trace);
  void PreparaPastaDoMes(DateTime FDataIni);
  [[nodiscard]] bool CriaPastaTemp(const Trace& trace);
  // Adds the group's folder to its ZIP; false only when the archiver could not be started.
  // A ZIP that is there joins arquivos_; otherwise `zipAusente` is logged.
  [[nodiscard]] bool CompactaGrupo(const std::string& FGrupo, const std::string& zipAusente);
  // Puts the package on disk at once before the closing is recorded: its XML files, each
  // written without a sync of its own (LoteFechamento), and its ZIP files, which the
  // archiver does not sync. A closing stopped before its record is made again whole.
  // Raises when the file system cannot.
  void SincronizaPacote(const Trace& trace);
  void RegistraMarcador(const std::string& FMarcador);
  // The SISTEMA_FECHAMENTO row and its file rows, together; the closing's key.
  std::int32_t RegistraFechamento(const Trace& trace, const std::string& FReferencia);

  TAgendamento agendamento_;
  std::string pathTemp_;
  std::string anoMes_;  // yyyyMM of the month in work
  std::string compactador_;
  TArquivos arquivos_;
};

}  // namespace velkor
