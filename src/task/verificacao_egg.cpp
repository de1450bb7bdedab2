/*
 * On the web-server machine, and only once TarefaEggVerificar is set (its default is 0), writes
 * tomorrow's daily cmdEggLoveYou row unless one exists, timed at tomorrow's midnight plus an HHMM
 * time read from a parameter named after the command's number.
 */
#include "common/trace.h"
#include "queue/agendamento.h"
#include "task/verificacao.h"
#include "task/verificacao_comum.h"

namespace velkor {

Resultado VerificaTarefasEgg(TDataTarefa& FDataTarefa) {
  const DefinicaoDaRegra regra{"VerificaTarefasEgg",
                               {{"TarefaEggVerificar", 0}},
                               EquipamentoDaRegra::ServidorWeb};
  return ExecutaRegra(FDataTarefa, regra, [](Verificacao& v) {
    v.Log().Step("Verifica", "Egg 01");
    v.Log().Detail("Dia", FormatDateTime("dd/MM/yyyy", Now()));
    // The row of tomorrow is written a day ahead.
    const AgendamentoProcurado amanha{
        TTipoTarefa::ttaEgg, TComando::cmdEggLoveYou, TTipoAgendamento::tagDiario, true,
        "AND   (CAST(agd.AGENDAMENTO AS DATE) = DATEADD(1 DAY TO CURRENT_DATE)); "};
    // Finding tomorrow's row counts as done: nothing is written.
    if (v.AgendamentoExistente(amanha)) return true;
    const std::string parametro =
        "TarefaAgendamentoHoraComando" + std::to_string(static_cast<int>(TComando::cmdEggLoveYou));
    std::string hora = v.Parametro(parametro, "0").AsString();
    v.Log().Detail(parametro, hora);
    DateTime agendamento = DiaAtual(Now(), 1);
    // A value of "0", which is also the default, keeps the row at midnight; "0730" moves it to
    // 07:30.
    if (hora != "0") agendamento += HorarioHHMM(hora);
    return v.Registra(amanha.tarefa, amanha.tipo, amanha.comando, agendamento);
  });
}

}  // namespace velkor
