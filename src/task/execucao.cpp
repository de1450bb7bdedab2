#include "task/execucao.h"

#include "common/trace.h"
#include "db/connection.h"
#include "task/data_tarefa.h"
#include "task/utils.h"

namespace velkor {

ExecutaAgendamentoHandler HandlerDoTipo(TTipoTarefa FTipoTarefa) {
  switch (FTipoTarefa) {
    // Each kind's handler joins here together with the feature module it drives.
    default: return nullptr;
  }
}

void MarcaExecutado(TDataTarefa& FDataTarefa, const TTarefa& FTarefa) {
  FDataTarefa.ConDADOS().Execute(
      "UPDATE TAREFA_AGENDAMENTO SET EXECUCAO = CURRENT_TIMESTAMP WHERE ID_AGENDAMENTO = " +
      std::to_string(FTarefa.FAgendamento.FId) + "; ");
}

bool ExecutaAgendamento(const HandlerSpec& spec, TDataTarefa& FDataTarefa, TTarefa& FTarefa,
                        const OperacaoDoComando& operacaoDoComando) {
  Trace trace(FDataTarefa.Method(spec.nome));
  const TAgendamento& agendamento = FTarefa.FAgendamento;
  trace.Detail("Identificador do agendamento", agendamento.FId);
  trace.Detail("Agendada para", FormatDateTime("dd/MM/yyyy hh:mm", agendamento.FAgendamento));

  if (spec.equipamentoProgramado) {
    trace.Step("Verifica", "Equipamento");
    if (!spec.equipamentoProgramado(FDataTarefa)) {
      trace.Note("Equipamento não programado para esta função");
      return false;
    }
  }

  bool tentativaDevida = false;
  try {
    trace.Step("Executa", "Comando definido");
    trace.Detail("Comando", ComandoToStr(agendamento.FComando));
    Operacao operacao = operacaoDoComando(agendamento.FComando, agendamento);
    if (!operacao) {
      trace.Note("Comando não configurado. Tarefa não executada");
      if (spec.tentativaSemComando) FDataTarefa.AdicionarTentativaExecucao(FTarefa);
      return false;
    }
    tentativaDevida = true;
    if (!operacao()) {
      tentativaDevida = false;
      FDataTarefa.AdicionarTentativaExecucao(FTarefa);
      return false;
    }
    trace.Step("Verifica", spec.passoConclusao);
    trace.Step("Registra", "Execução");
    MarcaExecutado(FDataTarefa, FTarefa);
    trace.Result(true);
    tentativaDevida = false;
    FDataTarefa.AdicionarTentativaExecucao(FTarefa);
    return true;
  } catch (const std::exception& e) {
    trace.Error(e.what());
    if (tentativaDevida) {
      try {
        FDataTarefa.AdicionarTentativaExecucao(FTarefa);
      } catch (const std::exception& again) {
        trace.Error(again.what());
      }
    }
    return false;
  }
}

}  // namespace velkor
