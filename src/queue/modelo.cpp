/*
 * Looks up a row's parameters by exact name, scanning all so the last match wins, and traces each
 * task's creation and destruction.
 */
#include "queue/modelo.h"

#include "common/trace.h"

namespace velkor {

TAgendamento::TParametro TAgendamento::ParametroPeloNome(const std::string& nome) const {
  TParametro result;
  for (const auto& p : FParametros)
    if (p.Nome == nome) result = p;
  return result;
}

TTarefa::TTarefa() {
  Trace trace("TTarefa.Create");
  trace.ResultOK();
}

TTarefa::~TTarefa() {
  Trace trace("TTarefa.Destroy");
  trace.ResultOK();
}

}  // namespace velkor
