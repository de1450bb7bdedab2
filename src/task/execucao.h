#pragma once
// The execution handlers. Every handler follows one frame: entry lines, the operation bound
// to the row's command, the attempt bookkeeping and, on success, the row marked executed
// (queue/conclusao.h) unless the operation concluded it with its own last writes. A feature
// module gets the row as a value and writes its follow-up rows through the queue itself.

#include <functional>
#include <string>

#include "common/resultado.h"
#include "queue/modelo.h"

namespace velkor {

class TDataTarefa;

// Done when the row's operation was carried out; refused when the equipment, the command or
// the operation said no; failed when the operation raised (the attempt is recorded).
using ExecutaAgendamentoHandler = Resultado (*)(TDataTarefa&, TTarefa&);

// The handler of a kind, or nullptr while the kind has none.
ExecutaAgendamentoHandler HandlerDoTipo(TTipoTarefa FTipoTarefa);

struct DefinicaoDoHandler {
  std::string nome;                       // "ExecutaAgendamentoWhatsapp"
  bool tentativaSemComando = false;       // record an attempt for a command it does not carry out
  std::string passoConclusao = "Erro";    // "-Verifica: <passo>;" before marking executed
  // Checked before anything else; false ends the handler without an attempt.
  std::function<bool(TDataTarefa&)> equipamentoProgramado;
};

// The operation of a command (creating and freeing the feature module inside it), or an
// empty function when the handler does not carry out that command.
using Operacao = std::function<bool()>;
using OperacaoDoComando = std::function<Operacao(TComando, const TAgendamento&)>;

Resultado ExecutaAgendamento(const DefinicaoDoHandler& definicao, TDataTarefa& FDataTarefa,
                             TTarefa& FTarefa, const OperacaoDoComando& operacaoDoComando);

// Registro: cmdRegistroRegistrarNumero posts the people's phones to the central server.
Resultado ExecutaAgendamentoRegistro(TDataTarefa& FDataTarefa, TTarefa& FTarefa);
// Whatsapp: cmdApiWhatsappEnviarMensagem sends the pending messages, cmdApiWhatsappChecarNumero
// submits the numbers of LISTA (or, when empty, those due for a check) to the gateway.
Resultado ExecutaAgendamentoWhatsapp(TDataTarefa& FDataTarefa, TTarefa& FTarefa);
// Notificacao: cmdNotificacaoVerificacao turns an event on an operation into notifications.
Resultado ExecutaAgendamentoNotificacao(TDataTarefa& FDataTarefa, TTarefa& FTarefa);
// Backup: cmdBackupExecutar runs a backup, cmdBackupEnviarEmail, cmdBackupEnviarNuvem and
// cmdBackupGerarCopia its follow-ups, cmdBackupRestaurar and cmdBackupRestaurarZip restore.
// An unknown command counts an attempt.
Resultado ExecutaAgendamentoBackup(TDataTarefa& FDataTarefa, TTarefa& FTarefa);
// Arquivo: cmdArquivoVerificar asks the web API for a newer version of ARQUIVO,
// cmdArquivoBaixar fetches it (URL) and installs it, cmdArquivoInstalar installs a file left
// in the download folder, cmdArquivoLimparLog trims the log folder.
Resultado ExecutaAgendamentoArquivo(TDataTarefa& FDataTarefa, TTarefa& FTarefa);
// DFe: cmdDFeDistribuicaoExecutar runs the NF-e distribution for the company.
Resultado ExecutaAgendamentoDFe(TDataTarefa& FDataTarefa, TTarefa& FTarefa);
// Contabil: cmdFechamentoMensalExecutar runs the monthly closing of MES (text; empty: the
// month before the current one) and leaves its e-mail row, cmdFechamentoMensalEnviarEmail
// e-mails the closing ID_FECHAMENTO.
Resultado ExecutaAgendamentoContabil(TDataTarefa& FDataTarefa, TTarefa& FTarefa);
// Egg: cmdEggLoveYou records a fixed message; only on the maker's web server machines.
Resultado ExecutaAgendamentoEgg(TDataTarefa& FDataTarefa, TTarefa& FTarefa);

}  // namespace velkor
