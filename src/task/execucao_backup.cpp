// The handler of the backup kind: backups, their follow-ups (e-mail, cloud upload, external
// copy) and restores. A command it does not carry out still counts an attempt, so such a
// row falls back in the queue like a failing one.

#include "backup/data_backup.h"
#include "task/data_tarefa.h"
#include "task/execucao.h"

namespace velkor {

Resultado ExecutaAgendamentoBackup(TDataTarefa& FDataTarefa, TTarefa& FTarefa) {
  DefinicaoDoHandler definicao;
  definicao.nome = "ExecutaAgendamentoBackup";
  definicao.tentativaSemComando = true;
  return ExecutaAgendamento(
      definicao, FDataTarefa, FTarefa,
      [&FDataTarefa](TComando comando, const TAgendamento& agendamento) -> Operacao {
        auto texto = [&](const char* nome) { return agendamento.ParametroPeloNome(nome).vString; };
        auto inteiro = [&](const char* nome) {
          return agendamento.ParametroPeloNome(nome).vInteger;
        };
        auto ligado = [&](const char* nome) { return inteiro(nome) != 0; };
        // The module lives for the one operation, with the row it runs for: the rows it
        // leaves are written with that row's executed mark.
        auto comModulo = [&FDataTarefa, &agendamento](auto operacao) {
          return Operacao([&FDataTarefa, linha = agendamento, operacao] {
            TDataBackup backup(FDataTarefa.Sessao(), linha);
            return operacao(backup);
          });
        };
        switch (comando) {
          case TComando::cmdBackupExecutar:
            return comModulo([caminho = texto("CAMINHO"), arquivo = texto("ARQUIVO"),
                              dados = ligado("DADOS"), xml = ligado("XML"),
                              externo = ligado("EXTERNO"), extCaminho = texto("EXTERNO_CAMINHO"),
                              email = ligado("EMAIL"), endereco = texto("EMAIL_ENDERECO"),
                              config = inteiro("ID_CONFIGBACKUP"),
                              nuvem = ligado("NUVEM")](TDataBackup& backup) {
              return backup.ComandoExecutaBackup(caminho, arquivo, dados, xml, externo, extCaminho,
                                                 email, endereco, config, nuvem);
            });
          case TComando::cmdBackupEnviarEmail:
            return comModulo(
                [id = inteiro("ID_BACKUP"), endereco = texto("EMAIL_ENDERECO")](TDataBackup& backup) {
                  return backup.ComandoEnviaBackupEmail(id, endereco);
                });
          case TComando::cmdBackupEnviarNuvem:
            // Every call made must succeed; a row naming nothing is done.
            return comModulo(
                [id = inteiro("ID_BACKUP"), arquivo = texto("ARQUIVO")](TDataBackup& backup) {
                  if (id > 0 && !backup.ComandoEnviaBackupNuvem(id)) return false;
                  return arquivo.empty() || backup.ComandoEnviaBackupNuvem(arquivo);
                });
          case TComando::cmdBackupGerarCopia:
            return comModulo(
                [id = inteiro("ID_BACKUP"), local = texto("EXTCAMINHO")](TDataBackup& backup) {
                  return backup.ComandoGeraCopiaBackup(id, local);
                });
          case TComando::cmdBackupRestaurar:
            return comModulo(
                [fbk = texto("ARQUIVOFBK"), fdb = texto("ARQUIVOFDB")](TDataBackup& backup) {
                  return backup.ComandoRestauraBackup(fbk, fdb);
                });
          case TComando::cmdBackupRestaurarZip:
            return comModulo([zip = texto("ARQUIVOZIP"), local = texto("LOCALFDB"),
                              dados = ligado("DADOS"), xml = ligado("XML")](TDataBackup& backup) {
              return backup.ComandoRestauraBackup(zip, local, dados, xml);
            });
          default: return Operacao();
        }
      });
}

}  // namespace velkor
