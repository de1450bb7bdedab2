#pragma once
// The dispatcher of one tick: runs the verification rule of a task kind, and picks the next
// pending schedule row of that kind for this machine and hands it to the kind's handler.

#include <memory>
#include <string>

#include "session/padrao.h"
#include "db/dataset.h"
#include "queue/modelo.h"

namespace velkor {

class Trace;

class TDataTarefa : public TDataPadrao {
 public:
  explicit TDataTarefa(TDataSession& session);
  ~TDataTarefa() override;

  // True when the kind's rule succeeded (also for a kind without a rule). Errors that a
  // rule lets through are not caught here.
  bool VerificaTarefa(TTipoTarefa FTipoTarefa);

  // True when a row was selected and handed to its handler. Errors are caught and logged.
  bool ExecutaTarefa(TTipoTarefa FTipoTarefa);

  // The selection of the next row of a kind for an equipment, as the dispatcher sends it.
  static std::string SelecaoDaProximaTarefa(std::int32_t FIdEquipamento, TTipoTarefa FTipoTarefa);

  const Dataset& CdsExecAgendamento() const { return cdsExecAgendamento_; }
  const Dataset& CdsAgendParametro() const { return cdsAgendParametro_; }

 private:
  void CarregaTarefa(const Trace& trace, TTarefa& tarefa);
  void CarregaParametros(const Trace& trace, TTarefa& tarefa);

  Dataset cdsAgendParametro_;
  Dataset cdsExecAgendamento_;
  std::unique_ptr<TTarefa> tarefaDoModulo_;  // created and freed with the module
};

}  // namespace velkor
