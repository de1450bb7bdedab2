// The handler of the file service: version checks, downloads and the log cleanup of the
// suite's executables on this machine, and the rows those operations leave for later.

#include "arquivo/data_arquivo.h"
#include "session/equipamento.h"
#include "session/session.h"
#include "task/agendamento.h"
#include "task/data_tarefa.h"
#include "task/execucao.h"

namespace velkor {
namespace {

TComando ComandoDoAgendamento(AgendamentoArquivo FAgendamento) {
  return FAgendamento == AgendamentoArquivo::Baixar ? TComando::cmdArquivoBaixar
                                                    : TComando::cmdArquivoInstalar;
}

}  // namespace

AgendaArquivo AgendaDoServicoArquivo(TDataTarefa& FDataTarefa) {
  return [&FDataTarefa](AgendamentoArquivo FAgendamento, const ParametrosDeTexto& FParametros) {
    std::int32_t id = 0;
    const std::int32_t equipamento = FDataTarefa.Sessao().Equipamento().EquiptoPC().IdEquipamento;
    if (!RegistraAgendamento(FDataTarefa, id, equipamento, TTipoTarefa::ttaArquivo,
                             TTipoAgendamento::tagUnico, ComandoDoAgendamento(FAgendamento),
                             kDataZero, kDataZero))
      return false;
    for (const auto& [nome, valor] : FParametros)
      if (!RegistraAgendamentoParametroString(FDataTarefa, id, nome, valor)) return false;
    return true;
  };
}

}  // namespace velkor
