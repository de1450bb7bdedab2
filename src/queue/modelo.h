/*
 * Declares the task, schedule-kind, command and state enumerations with explicit numbers, a
 * schedule row holding a list of typed parameters, and a task that holds one row by value. The
 * numbers have gaps (no TTipoTarefa 15; no TComando 1 or 31 to 33). They still matter: a command's
 * number names its configured-hour parameter, and a value outside the name tables is written as
 * its number. TTarefa cannot be copied, and its constructor and destructor each leave a trace
 * line.
 */
#pragma once
// The queue's model: kinds of work, schedule kinds, commands and display states (stored in
// the database by member name), and the in-memory form of one schedule row while it runs. A
// feature operation receives its row (TAgendamento) as a value.

#include <cstdint>
#include <string>
#include <vector>

#include "common/clock.h"

namespace velkor {

// A new member also needs an entry in the matching table of nomes.cpp. Without one, its text is
// the bare number and no name reads back to it.
enum class TTipoTarefa : int {
  ttaNenhum = 0,
  ttaRegistro = 1,
  ttaDepApresentacaoCliente = 2,
  ttaDepApresentacaoContador = 3,
  ttaArquivo = 4,
  ttaBackup = 5,
  ttaDepMovimentacaoEstoqueDia = 6,
  ttaDepResumoDiarioPedidosVenda = 7,
  ttaDepResumoDiarioQtdMinEstoque = 8,
  ttaDepPermissaoVerificada = 9,
  ttaDepPermissaoConcedida = 10,
  ttaDepOperacaoLimiteDesconto = 11,
  ttaDepPedidoVendaLimiteDesconto = 12,
  ttaContabil = 13,
  ttaInventarioAnual = 14,
  ttaApiWhatsapp = 16,
  ttaNotificacao = 17,
  ttaDFe = 18,
  ttaDepLog = 19,
  ttaDepOne = 20,
  ttaEgg = 21,
};

enum class TTipoAgendamento : int {
  tagNenhum = 0,
  tagUnico = 1,
  tagDiario = 2,
  tagSemanal = 3,
  tagMensal = 4,
  tagAnual = 5,
};

enum class TComando : int {
  cmdNenhum = 0,
  cmdDepApresentacaoClienteEnviarMensagem = 2,
  cmdDepApresentacaoContadorEnviarMensagem = 3,
  cmdBackupExecutar = 4,
  cmdBackupEnviarAviso = 5,
  cmdBackupEnviarEmail = 6,
  cmdArquivoVerificar = 7,
  cmdArquivoBaixar = 8,
  cmdArquivoInstalar = 9,
  cmdArquivoEnviarAviso = 10,
  cmdArquivoEnviarEmail = 11,
  cmdDepMovimentacaoEstoqueDiaEnviarMensagem = 12,
  cmdDepResumoDiarioPedidosVendaEnviarAviso = 13,
  cmdDepResumoDiarioPedidosVendaEnviarEmail = 14,
  cmdDepResumoDiarioQtdMinEstoqueEnviarAviso = 15,
  cmdDepResumoDiarioQtdMinEstoqueEnviarEmail = 16,
  cmdDepPermissaoVerificadaEnviarAviso = 17,
  cmdDepPermissaoVerificadaEnviarEmail = 18,
  cmdDepPermissaoConcedidaEnviarAviso = 19,
  cmdDepPermissaoConcedidaEnviarEmail = 20,
  cmdDepOperacaoLimiteDescontoEnviarAviso = 21,
  cmdDepOperacaoLimiteDescontoEnviarEmail = 22,
  cmdDepPedidoVendaLimiteDescontoEnviarAviso = 23,
  cmdDepPedidoVendaLimiteDescontoEnviarEmail = 24,
  cmdFechamentoMensalExecutar = 25,
  cmdFechamentoMensalEnviarAviso = 26,
  cmdFechamentoMensalEnviarEmail = 27,
  cmdInventarioAnualExecutar = 28,
  cmdInventarioAnualEnviarAviso = 29,
  cmdInventarioAnualEnviarEmail = 30,
  cmdApiWhatsappEnviarMensagem = 34,
  cmdNotificacaoEnviarNotificacao = 35,
  cmdBackupEnviarNuvem = 36,
  cmdBackupGerarCopia = 37,
  cmdDFeDistribuicaoExecutar = 38,
  cmdBackupRestaurar = 39,
  cmdBackupRestaurarZip = 40,
  cmdArquivoLimparLog = 41,
  cmdNotificacaoVerificacao = 42,
  cmdApiWhatsappChecarNumero = 43,
  cmdRegistroRegistrarNumero = 44,
  cmdEggLoveYou = 45,
};

// No name table covers TSituacao, so nomes.cpp offers no conversion for it.
enum class TSituacao : int { sitNenhum = 0, sitEmDia = 1, sitReagendada = 2, sitEmAtraso = 3 };

class TAgendamento {
 public:
  // One named parameter of a schedule row; only the slot of the value's nature is meaningful.
  struct TParametro {
    std::string Nome;
    std::string vString;
    double vFloat = 0;
    std::int32_t vInteger = 0;
    DateTime vDate{};
    DateTime vTime{};
    DateTime vDateTime{};
  };
  using TParametros = std::vector<TParametro>;

  // 0 means a row without a key; ConcluiAgendamento refuses any FId at or below 0.
  std::int32_t FId = 0;
  TComando FComando = TComando::cmdNenhum;
  TParametros FParametros;
  std::string FDescricao;
  TTipoAgendamento FTpAgendamento = TTipoAgendamento::tagNenhum;
  DateTime FAgendamento{};
  DateTime FExecucao{};
  // Earlier attempts of the row; the attempt log line shows this plus one.
  std::int32_t FTentativas = 0;
  TSituacao FSituacao = TSituacao::sitNenhum;
  bool FErro = false;
  std::string FErroMensagem;

  // Appends even when the name already exists, and ParametroPeloNome then returns the later entry.
  void AdicionaParametro(const TParametro& parametro) { FParametros.push_back(parametro); }
  // The last parameter with exactly that name, or an empty one.
  TParametro ParametroPeloNome(const std::string& nome) const;
};

class TTarefa {
 public:
  TTarefa();
  ~TTarefa();
  // With copying deleted, each instance's create and destroy trace lines pair up one to one.
  TTarefa(const TTarefa&) = delete;
  TTarefa& operator=(const TTarefa&) = delete;

  std::int32_t FId = 0;
  TTipoTarefa FTpTarefa = TTipoTarefa::ttaNenhum;
  std::string FNome;
  TSituacao FSituacao = TSituacao::sitNenhum;
  TAgendamento FAgendamento;
};

}  // namespace velkor
