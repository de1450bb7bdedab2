#pragma once
// The dispatcher of one tick: runs the verification rule of a task kind, and picks the next
// pending schedule row of that kind for this machine and hands it to the kind's handler.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/resultado.h"
#include "session/padrao.h"
#include "db/dataset.h"
#include "queue/modelo.h"

namespace velkor {

class Trace;

// What the execution step of a tick did: whether a row was handed to its handler (true as a
// Boolean), and the handler's own result.
struct [[nodiscard]] ExecucaoDaTarefa {
  Resultado entrega;   // done when a row was handed over; else why not
  Resultado daTarefa;  // the handler's result; refused when no row was handed over
  explicit operator bool() const { return static_cast<bool>(entrega); }
};

class TDataTarefa : public TDataPadrao {
 public:
  explicit TDataTarefa(TDataSession& session);
  ~TDataTarefa() override;

  // Done when the kind's rule succeeded (also for a kind without a rule). Errors that a
  // rule lets through are not caught here.
  Resultado VerificaTarefa(TTipoTarefa FTipoTarefa);

  // Selects the next row of the kind and hands it to its handler, whose frame catches the
  // operation's errors; an error before the handover (the selection, the claim, a row that
  // cannot be read) reaches the tick.
  ExecucaoDaTarefa ExecutaTarefa(TTipoTarefa FTipoTarefa);

  // The selection of the next row of a kind for an equipment, as the dispatcher sends it.
  // An immediate run leaves out the pacing of attempts and the rows it already handed over.
  static std::string SelecaoDaProximaTarefa(std::int32_t FIdEquipamento, TTipoTarefa FTipoTarefa,
                                            bool FImediata = false,
                                            const std::vector<std::int32_t>& FEntregues = {});

  // An immediate run (`tick --now`): the verification rules ignore their day markers, and
  // ExecutaTarefa ignores the pacing of attempts and hands each row over once per module.
  void DefineImediata(bool FImediata) { imediata_ = FImediata; }
  bool Imediata() const { return imediata_; }

  const Dataset& CdsExecAgendamento() const { return cdsExecAgendamento_; }
  const Dataset& CdsAgendParametro() const { return cdsAgendParametro_; }

 private:
  void CarregaTarefa(const Trace& trace, TTarefa& tarefa);
  void CarregaParametros(const Trace& trace, TTarefa& tarefa);

  Dataset cdsAgendParametro_;
  Dataset cdsExecAgendamento_;
  std::unique_ptr<TTarefa> tarefaDoModulo_;  // created and freed with the module
  bool imediata_ = false;
  std::vector<std::int32_t> entregues_;  // the rows an immediate run handed over
};

}  // namespace velkor
