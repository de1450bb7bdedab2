#pragma once
// The verification rules: each writes the schedule rows of its task kind for work that has
// fallen due, through RegistraAgendamento. Done when the rule succeeded; failed when a rule
// that catches its errors caught one (logged).

#include <chrono>

#include "common/resultado.h"
#include "queue/modelo.h"

namespace velkor {

class TDataTarefa;

Resultado VerificaTarefasRegistro(TDataTarefa& FDataTarefa);
Resultado VerificaTarefasWhatsapp(TDataTarefa& FDataTarefa);
Resultado VerificaTarefasNotificacao(TDataTarefa& FDataTarefa);
Resultado VerificaTarefasEgg(TDataTarefa& FDataTarefa);
Resultado VerificaTarefasBackup(TDataTarefa& FDataTarefa);
Resultado VerificaTarefasArquivo(TDataTarefa& FDataTarefa);
Resultado VerificaTarefasContabil(TDataTarefa& FDataTarefa);
Resultado VerificaTarefasDFe(TDataTarefa& FDataTarefa);

// The time of the row of a weekly backup configuration in the week of FAgora, a week that
// runs from Sunday (FDia 1) to Saturday (FDia 7), at the time of day FHorario.
DateTime HorarioBackupSemanal(DateTime FAgora, int FDia, std::chrono::minutes FHorario);

using RegraDeVerificacao = Resultado (*)(TDataTarefa&);

// The rule of a kind, or nullptr for a kind without one.
RegraDeVerificacao RegraDoTipo(TTipoTarefa FTipoTarefa);

}  // namespace velkor
