#pragma once
// The verification rules: each writes the schedule rows of its task kind for work that has
// fallen due, through RegistraAgendamento. True when the rule succeeded.

#include <chrono>

#include "queue/modelo.h"

namespace velkor {

class TDataTarefa;

bool VerificaTarefasRegistro(TDataTarefa& FDataTarefa);
bool VerificaTarefasWhatsapp(TDataTarefa& FDataTarefa);
bool VerificaTarefasNotificacao(TDataTarefa& FDataTarefa);
bool VerificaTarefasEgg(TDataTarefa& FDataTarefa);
bool VerificaTarefasBackup(TDataTarefa& FDataTarefa);
bool VerificaTarefasArquivo(TDataTarefa& FDataTarefa);
bool VerificaTarefasContabil(TDataTarefa& FDataTarefa);
bool VerificaTarefasDFe(TDataTarefa& FDataTarefa);

// The time of the row of a weekly backup configuration in the week of FAgora, a week that
// runs from Sunday (FDia 1) to Saturday (FDia 7), at the time of day FHorario.
DateTime HorarioBackupSemanal(DateTime FAgora, int FDia, std::chrono::minutes FHorario);

using RegraDeVerificacao = bool (*)(TDataTarefa&);

// The rule of a kind, or nullptr for a kind without one.
RegraDeVerificacao RegraDoTipo(TTipoTarefa FTipoTarefa);

}  // namespace velkor
