#pragma once
// Names and descriptions of the task model's members.

#include <string>

#include "queue/modelo.h"

namespace velkor {

std::string TipoTarefaToStr(TTipoTarefa value);
std::string TipoAgendamentoToStr(TTipoAgendamento value);
std::string ComandoToStr(TComando value);

// Matched without regard to case; an unknown name gives a value that equals no member.
TTipoTarefa StrToTipoTarefa(const std::string& name);
TTipoAgendamento StrToTipoAgendamento(const std::string& name);
TComando StrToComando(const std::string& name);

std::string NomeFromTipoTarefa(TTipoTarefa value);       // "Backup": the switch parameter's part
std::string DescricaoFromTipoTarefa(TTipoTarefa value);  // TAREFA.NOME of a new task row
std::string DescricaoFromComando(TComando value);

// "5 ttaBackup", as the trace lines show a member.
std::string NumeroENome(TTipoTarefa value);
std::string NumeroENome(TTipoAgendamento value);
std::string NumeroENome(TComando value);

}  // namespace velkor
