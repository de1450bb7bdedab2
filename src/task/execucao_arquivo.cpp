// The handler of the file service: version checks, downloads and the log cleanup of the
// suite's executables on this machine, and the rows those operations leave for later.

#include "arquivo/data_arquivo.h"
#include "task/data_tarefa.h"
#include "task/execucao.h"

namespace velkor {
namespace {

// The operation of a command on a new module; empty for the commands not carried out here.
Operacao OperacaoDoArquivo(TDataTarefa& FDataTarefa, TComando FComando,
                           const TAgendamento& FAgendamento) {
  const std::string arquivo = FAgendamento.ParametroPeloNome("ARQUIVO").vString;
  TDataTarefa* tarefa = &FDataTarefa;
  switch (FComando) {
    case TComando::cmdArquivoVerificar: {
      const std::string versao = FAgendamento.ParametroPeloNome("VERSAO").vString;
      return [tarefa, arquivo, versao] {
        return TDataArquivo(tarefa->Sessao()).ComandoVerificaAtualizacaoArquivo(arquivo, versao);
      };
    }
    case TComando::cmdArquivoBaixar: {
      const std::string url = FAgendamento.ParametroPeloNome("URL").vString;
      return [tarefa, arquivo, url] {
        return TDataArquivo(tarefa->Sessao()).ComandoExecutaDownloadArquivo(arquivo, url, {});
      };
    }
    case TComando::cmdArquivoInstalar: {
      const std::string versao = FAgendamento.ParametroPeloNome("VERSAO").vString;
      return [tarefa, arquivo, versao] {
        bool finalizar = false;  // the host's restart is asked for by the installation itself
        return TDataArquivo(tarefa->Sessao())
            .ComandoExecutaInstalacaoArquivo(arquivo, versao, finalizar);
      };
    }
    case TComando::cmdArquivoLimparLog:
      return [tarefa] { return TDataArquivo(tarefa->Sessao()).ComandoExecutaLimpezaLog(); };
    default: return Operacao();
  }
}

}  // namespace

Resultado ExecutaAgendamentoArquivo(TDataTarefa& FDataTarefa, TTarefa& FTarefa) {
  DefinicaoDoHandler definicao;
  definicao.nome = "ExecutaAgendamentoArquivo";
  definicao.passoConclusao = "Conclusão";
  return ExecutaAgendamento(definicao, FDataTarefa, FTarefa,
                            [&FDataTarefa](TComando comando, const TAgendamento& agendamento) {
                              return OperacaoDoArquivo(FDataTarefa, comando, agendamento);
                            });
}

}  // namespace velkor
