// The handler of the accounting kind: the monthly closing and its e-mail.

#include "contabil/data_suporte.h"
#include "db/connection.h"
#include "session/equipamento.h"
#include "session/session.h"
#include "task/agendamento.h"
#include "task/data_tarefa.h"
#include "task/execucao.h"

namespace velkor {

AgendaEnvioFechamento AgendaDoEnvioDoFechamento(TDataTarefa& FDataTarefa, TTarefa* FTarefa) {
  return [&FDataTarefa, FTarefa](std::int32_t FIdFechamento) {
    // A row without its ID_FECHAMENTO would e-mail nothing: both are written or neither.
    Connection::Transaction juntos(FDataTarefa.ConDADOS());
    std::int32_t id = 0;
    if (!RegistraAgendamento(FDataTarefa, id,
                             FDataTarefa.Sessao().Equipamento().EquiptoPC().IdEquipamento,
                             TTipoTarefa::ttaContabil, TTipoAgendamento::tagUnico,
                             TComando::cmdFechamentoMensalEnviarEmail, Now(), kDataZero) ||
        !RegistraAgendamentoParametroInteger(FDataTarefa, id, "ID_FECHAMENTO", FIdFechamento))
      return false;
    if (FTarefa) ConcluiAgendamento(FDataTarefa, *FTarefa);
    juntos.Commit();
    return true;
  };
}

bool ExecutaAgendamentoContabil(TDataTarefa& FDataTarefa, TTarefa& FTarefa) {
  DefinicaoDoHandler definicao;
  definicao.nome = "ExecutaAgendamentoContabil";
  return ExecutaAgendamento(
      definicao, FDataTarefa, FTarefa,
      [&FDataTarefa, &FTarefa](TComando comando, const TAgendamento& agendamento) -> Operacao {
        auto comModulo = [&FDataTarefa, &FTarefa](auto operacao) {
          return Operacao([&FDataTarefa, &FTarefa, operacao] {
            TDataSuporte suporte(FDataTarefa.Sessao(),
                                 AgendaDoEnvioDoFechamento(FDataTarefa, &FTarefa));
            return operacao(suporte);
          });
        };
        switch (comando) {
          // The monthly rule stores MES as a number; the text slot is then empty and the
          // closing takes the month before the current one.
          case TComando::cmdFechamentoMensalExecutar:
            return comModulo(
                [mes = agendamento.ParametroPeloNome("MES").vString](TDataSuporte& suporte) {
                  return suporte.ComandoExecutaFechamentoMensal(mes, true);
                });
          case TComando::cmdFechamentoMensalEnviarEmail:
            return comModulo([id = agendamento.ParametroPeloNome("ID_FECHAMENTO").vInteger](
                                 TDataSuporte& suporte) {
              return suporte.ComandoEnviaEmailFechamentoMensal(id);
            });
          default: return Operacao();
        }
      });
}

}  // namespace velkor
