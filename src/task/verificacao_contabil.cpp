#include "common/trace.h"
#include "queue/agendamento.h"
#include "task/verificacao.h"
#include "task/verificacao_comum.h"

namespace velkor {
namespace {

// The first day of the month before the date's.
DateTime MesAnterior(DateTime FData) {
  LocalDateTime l = ToLocal(FData);
  return l.month == 1 ? FromLocal(l.year - 1, 12, 1) : FromLocal(l.year, l.month - 1, 1);
}

// The month as the closing's MES parameter: MMyyyy read as a number (January 2026: 12026).
std::int32_t NumeroDoMes(DateTime FMes) {
  LocalDateTime l = ToLocal(FMes);
  return l.month * 10000 + l.year;
}

bool FechamentoPendente(Verificacao& v, DateTime FMes) {
  const std::string mes = FormatDateTime("MM/yyyy", FMes);
  if (InteiroDoParametro(v.Parametro("MensalModo", 0)) == 0) {
    v.Impede("Fechamento mensal automático desativado (parâmetro MensalModo = 0): " + mes +
             " não será fechado");
    return false;
  }
  const std::string marcador = MarcadorDoMes("EXECFECHAMENTOMENSAL", FMes);
  if (!v.ExisteMarcador(marcador)) return true;
  v.Log().Note("Fechamento mensal de " + mes + " já realizado (" + marcador + ")");
  return false;
}

}  // namespace

Resultado VerificaTarefasContabil(TDataTarefa& FDataTarefa) {
  const DefinicaoDaRegra regra{"VerificaTarefasContabil",
                               {{"TarefaContabilVerificar", 1}},
                               EquipamentoDaRegra::Central};
  return ExecutaRegra(FDataTarefa, regra, [](Verificacao& v) {
    const std::string marcadorDoDia = MarcadorDoDia("VERIFICACAOTAREFACONTABIL", Now());
    v.Log().Note("Verifica registro de tarefa para o dia");
    if (v.ExisteMarcadorDoDia(marcadorDoDia)) {
      v.Log().Note("Verificação de tarefa já executada para o dia");
      return false;
    }

    v.Log().Step("Verifica", "Comando = cmdFechamentoMensalExecutar");
    // Offered every day until the closing of the previous month has run and marked it.
    DateTime mes = MesAnterior(Now());
    if (FechamentoPendente(v, mes)) {
      v.Log().Detail("Mês", FormatDateTime("MMyyyy", mes));
      const std::int32_t numero = NumeroDoMes(mes);
      if (!v.RegistraSeNaoExiste({TTipoTarefa::ttaContabil, TComando::cmdFechamentoMensalExecutar,
                                  TTipoAgendamento::tagMensal, false,
                                  CondicaoDoDia(CondicaoDoParametro("MES", numero))},
                                 kDataZero, {{"MES", numero}}))
        return false;  // no marker: the next verification tries again
    }

    v.Log().Note("Registra verificação");
    v.GravaMarcador(marcadorDoDia);
    return true;
  });
}

}  // namespace velkor
