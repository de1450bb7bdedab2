// The handler of the backup kind: backups, their follow-ups (e-mail, cloud upload, external
// copy) and restores. A command it does not carry out still counts an attempt, so such a
// row falls back in the queue like a failing one.

#include "backup/data_backup.h"
#include "common/trace.h"
#include "db/connection.h"
#include "session/equipamento.h"
#include "session/session.h"
#include "task/agendamento.h"
#include "task/data_tarefa.h"
#include "task/execucao.h"

namespace velkor {
namespace {

TComando ComandoDaContinuacao(TContinuacaoBackup continuacao) {
  switch (continuacao) {
    case TContinuacaoBackup::EnviarNuvem: return TComando::cmdBackupEnviarNuvem;
    case TContinuacaoBackup::EnviarEmail: return TComando::cmdBackupEnviarEmail;
    case TContinuacaoBackup::GerarCopia: return TComando::cmdBackupGerarCopia;
    case TContinuacaoBackup::EnviarProximoVolume: return TComando::cmdBackupEnviarNuvem;
  }
  return TComando::cmdNenhum;
}

}  // namespace

AgendaContinuacaoBackup ContinuacoesDoBackup(TDataTarefa& FDataTarefa, TTarefa* FTarefa) {
  return [&FDataTarefa, FTarefa](TContinuacaoBackup continuacao, std::int32_t FIdBackup,
                                 const std::string& FTexto) {
    // A follow-up without its ID_BACKUP (or the next volume's row without its ARQUIVO)
    // would find nothing to do: the row and its parameters are written together or not
    // at all.
    Connection::Transaction juntos(FDataTarefa.ConDADOS());
    // The upload's rows pass on one to the next: a row that ran again after a stop would
    // send the rest of the archive twice over, so each row is concluded with the next
    // one's writing (after the last volume, with nothing written).
    const bool volume = continuacao == TContinuacaoBackup::EnviarProximoVolume;
    if (volume && FTexto.empty()) {
      if (FTarefa) ConcluiAgendamento(FDataTarefa, *FTarefa);
      juntos.Commit();
      return true;
    }
    std::int32_t id = 0;
    const TComando comando = ComandoDaContinuacao(continuacao);
    if (!RegistraAgendamento(
            FDataTarefa, id, FDataTarefa.Sessao().Equipamento().EquiptoPC().IdEquipamento,
            TTipoTarefa::ttaBackup, TTipoAgendamento::tagUnico, comando, Now(), kDataZero))
      return false;
    bool escrito = true;
    switch (continuacao) {
      case TContinuacaoBackup::EnviarProximoVolume:
        // Only the volume: an ID_BACKUP would start the upload over.
        escrito = RegistraAgendamentoParametroString(FDataTarefa, id, "ARQUIVO", FTexto);
        break;
      case TContinuacaoBackup::GerarCopia:
        escrito = RegistraAgendamentoParametroInteger(FDataTarefa, id, "ID_BACKUP", FIdBackup) &&
                  RegistraAgendamentoParametroString(FDataTarefa, id, "EXTCAMINHO", FTexto);
        break;
      default:
        escrito = RegistraAgendamentoParametroInteger(FDataTarefa, id, "ID_BACKUP", FIdBackup);
        break;
    }
    if (!escrito) return false;
    if (volume && FTarefa) ConcluiAgendamento(FDataTarefa, *FTarefa);
    juntos.Commit();
    return true;
  };
}

bool ExecutaAgendamentoBackup(TDataTarefa& FDataTarefa, TTarefa& FTarefa) {
  DefinicaoDoHandler definicao;
  definicao.nome = "ExecutaAgendamentoBackup";
  definicao.tentativaSemComando = true;
  return ExecutaAgendamento(
      definicao, FDataTarefa, FTarefa,
      [&FDataTarefa, &FTarefa](TComando comando, const TAgendamento& agendamento) -> Operacao {
        auto texto = [&](const char* nome) { return agendamento.ParametroPeloNome(nome).vString; };
        auto inteiro = [&](const char* nome) {
          return agendamento.ParametroPeloNome(nome).vInteger;
        };
        auto ligado = [&](const char* nome) { return inteiro(nome) != 0; };
        // The module lives for the one operation.
        auto comModulo = [&FDataTarefa, &FTarefa](auto operacao) {
          return Operacao([&FDataTarefa, &FTarefa, operacao] {
            TDataBackup backup(FDataTarefa.Sessao(), ContinuacoesDoBackup(FDataTarefa, &FTarefa));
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
            return comModulo([id = inteiro("ID_BACKUP")](TDataBackup& backup) {
              return backup.ComandoEnviaBackupEmail(id);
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
