#include "task/execucao.h"

#include "common/trace.h"
#include "db/connection.h"
#include "queue/conclusao.h"
#include "queue/nomes.h"
#include "task/data_tarefa.h"

namespace velkor {
namespace {

// The attempt of an operation that raised. The database that failed the operation may fail
// this too: that is logged, and the row is tried again like any failed one.
void RegistraTentativaAposFalha(const Trace& trace, TDataTarefa& FDataTarefa,
                                const TAgendamento& agendamento) {
  try {
    AdicionarTentativaExecucao(FDataTarefa.ConDADOS(), agendamento);
  } catch (const std::exception& again) {
    trace.Error(again.what());
  }
}

// A refusal of the frame: its line, and the same reason in the result.
Resultado Recusa(const Trace& trace, const std::string& motivo) {
  trace.Note(motivo);
  return Resultado::Recusado(motivo);
}

}  // namespace

ExecutaAgendamentoHandler HandlerDoTipo(TTipoTarefa FTipoTarefa) {
  switch (FTipoTarefa) {
    case TTipoTarefa::ttaApiWhatsapp: return ExecutaAgendamentoWhatsapp;
    case TTipoTarefa::ttaNotificacao: return ExecutaAgendamentoNotificacao;
    case TTipoTarefa::ttaEgg: return ExecutaAgendamentoEgg;
    case TTipoTarefa::ttaRegistro: return ExecutaAgendamentoRegistro;
    case TTipoTarefa::ttaBackup: return ExecutaAgendamentoBackup;
    case TTipoTarefa::ttaArquivo: return ExecutaAgendamentoArquivo;
    case TTipoTarefa::ttaDFe: return ExecutaAgendamentoDFe;
    case TTipoTarefa::ttaContabil: return ExecutaAgendamentoContabil;
    // Each kind's handler joins here together with the feature module it drives.
    default: return nullptr;
  }
}

Resultado ExecutaAgendamento(const DefinicaoDoHandler& definicao, TDataTarefa& FDataTarefa,
                             TTarefa& FTarefa, const OperacaoDoComando& operacaoDoComando) {
  Trace trace(FDataTarefa.Method(definicao.nome));
  const TAgendamento& agendamento = FTarefa.FAgendamento;
  trace.Detail("Identificador do agendamento", agendamento.FId);
  trace.Detail("Agendada para", FormatDateTime("dd/MM/yyyy hh:mm", agendamento.FAgendamento));

  bool tentativaDevida = false;
  try {
    if (definicao.equipamentoProgramado) {
      trace.Step("Verifica", "Equipamento");
      if (!definicao.equipamentoProgramado(FDataTarefa))
        return Recusa(trace, "Equipamento não programado para esta função");
    }
    trace.Step("Executa", "Comando definido");
    trace.Detail("Comando", ComandoToStr(agendamento.FComando));
    Operacao operacao = operacaoDoComando(agendamento.FComando, agendamento);
    if (!operacao) {
      Resultado recusa = Recusa(trace, "Comando não configurado. Tarefa não executada");
      if (definicao.tentativaSemComando)
        AdicionarTentativaExecucao(FDataTarefa.ConDADOS(), agendamento);
      return recusa;
    }
    tentativaDevida = true;
    EsqueceUltimaNotaDaThread();
    if (!operacao()) {
      tentativaDevida = false;
      // The operation logged why; its last line is the reason the service shows.
      const std::string porque = UltimaNotaDaThread();
      AdicionarTentativaExecucao(FDataTarefa.ConDADOS(), agendamento);
      return Resultado::Impedido("Agendamento " + std::to_string(agendamento.FId) + " (" +
                                 ComandoToStr(agendamento.FComando) + ") não executado" +
                                 (porque.empty() ? std::string() : ": " + porque));
    }
    trace.Step("Verifica", definicao.passoConclusao);
    trace.Step("Registra", "Execução");
    {
      // The executed mark and its attempt row: both or neither. A row the operation
      // concluded with its own last writes is left as it is.
      Connection::Transaction juntos(FDataTarefa.ConDADOS());
      // Whether it was marked here or by the operation, the row is done.
      static_cast<void>(ConcluiAgendamento(FDataTarefa.ConDADOS(), agendamento));
      juntos.Commit();
    }
    trace.Result(true);
    return Resultado::Feito();
  } catch (const std::exception& e) {
    trace.Error(e.what());
    if (tentativaDevida) RegistraTentativaAposFalha(trace, FDataTarefa, agendamento);
    return Resultado::Falha("Agendamento " + std::to_string(agendamento.FId) + " (" +
                            ComandoToStr(agendamento.FComando) + "): " + e.what());
  }
}

}  // namespace velkor
