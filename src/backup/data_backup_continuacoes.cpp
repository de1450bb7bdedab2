/*
 * Carries out the follow-ups of a recorded backup: e-mailing its archive, uploading it to the
 * cloud, and copying it to an external folder. The commands that take an id start from the
 * SYSTEM_BACKUP row read by LeBackup. The e-mail and the copy refuse a PATH outside the backup
 * folders before touching the file. The external copy opens every volume beneath the backup
 * folders first, then makes the dated destination beneath the configured external folders and
 * copies from those open descriptors. Each command returns false with a trace note at its first
 * refusal or failure.
 */
#include "backup/data_backup.h"

#include <fcntl.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "backup/caminhos_backup.h"
#include "backup/pastas_backup.h"
#include "backup/progresso.h"
#include "backup/velkor_backup_rdw.h"
#include "common/beneath.h"
#include "common/config_ini.h"
#include "common/files.h"
#include "common/folders.h"
#include "common/trace.h"
#include "common/unique_fd.h"
#include "common/utf8.h"
#include "db/connection.h"
#include "messaging/email.h"
#include "net/smtp_client.h"
#include "session/auxiliar.h"
#include "session/empresa.h"
#include "session/parametro.h"
#include "session/session.h"
#include "zip/volumes.h"

namespace velkor {

namespace fs = std::filesystem;

// ---- follow-ups -------------------------------------------------------------------------------

bool TDataBackup::LeBackup(const Trace& trace, std::int32_t FIdBackup, RegistroBackup& registro) {
  // Only the first row is read; the id kept in the record is the argument, not a column.
  Dataset linha =
      ConDADOS().Select("SELECT * FROM SYSTEM_BACKUP WHERE ID_BACKUP = ?; ", {FIdBackup});
  if (linha.IsEmpty()) {
    trace.Note("Backup não encontrado no registro");
    return false;
  }
  linha.First();
  registro.id = FIdBackup;
  registro.path = linha.FieldByName("PATH").AsString();
  registro.dataHora = linha.FieldByName("DATAHORA").AsDateTime();
  trace.Detail("Arquivo", registro.path);
  return true;
}

bool TDataBackup::ComandoEnviaBackupEmail(std::int32_t FIdBackup, const std::string& FEndereco) {
  Trace trace(Method("ComandoEnviaBackupEmail"));
  trace.Detail("FIdBackup", FIdBackup);
  trace.Detail("FEndereco", FEndereco);
  RegistroBackup backup;
  if (!LeBackup(trace, FIdBackup, backup)) return false;
  // Only an archive of the backup folders is attached: the row is outside input.
  if (!CaminhoPermitido(trace, PastasDosBackups(), "SYSTEM_BACKUP.PATH", backup.path)) return false;

  // The subject starts as "Backup " plus the row's DATAHORA as day/month/year hours:minutes; the
  // legal name of person 1 is appended once an address is found valid.
  std::string assunto = "Backup " + FormatDateTime("dd/MM/yyyy hh:nn", backup.dataHora);
  // The configuration's own address first, then the installation's.
  std::string endereco = Trim(FEndereco);
  // Trim makes a blank argument or parameter count as absent, so the next source is tried.
  if (endereco.empty())
    endereco = Trim(Sessao().Parametros().Parametro("BackupEmail", "").AsString());
  if (endereco.empty()) {
    Dataset email =
        ConDADOS().Select("SELECT FIRST 1 EMAIL FROM PESSOA_EMAILS WHERE ID_PESSOA = 1; ");
    if (!email.IsEmpty()) {
      email.First();
      endereco = Trim(email.Field(0).AsString());
    }
  }
  // EnderecoEmailInvalido gives a description when the address is refused and an empty string when
  // it is accepted.
  if (!EnderecoEmailInvalido(endereco).empty()) {
    trace.Note("Email \"" + endereco +
               "\" inválido (CONFIG_BACKUP.EMAIL_ENDERECO, parâmetro BackupEmail ou o primeiro "
               "email da pessoa 1)");
    return false;
  }
  assunto += " - " + Sessao().Aux().RazaoFromId(1);
  // The file is checked only after the address, so a bad address is reported even when the archive
  // is gone.
  if (!Existe(backup.path)) {
    trace.Note("Arquivo " + backup.path + " não encontrado");
    return false;
  }

  TDataEmail email(Sessao());
  email.NovoEmail();
  email.RegistraTexto("", true);
  email.RegistraAssunto(assunto);
  email.RegistraEndereco(endereco);
  email.RegistraAnexo(NomeDoArquivo(backup.path), backup.path);
  // A false from the e-mail module ends the command without a result line; its own trace explains
  // why.
  if (!email.EnviaEmailOuAdia(trace)) return false;
  trace.Result(true);
  return true;
}

bool TDataBackup::ComandoEnviaBackupNuvem(std::int32_t FIdBackup) {
  Trace trace(Method("ComandoEnviaBackupNuvem"));
  trace.Detail("FIdBackup", FIdBackup);
  RegistroBackup backup;
  if (!LeBackup(trace, FIdBackup, backup)) return false;
  // The id overload only resolves the row's path and hands it to the path overload.
  return ComandoEnviaBackupNuvem(backup.path);
}

bool TDataBackup::ComandoEnviaBackupNuvem(const std::string& FArquivo) {
  Trace trace(Method("ComandoEnviaBackupNuvem"));
  trace.Detail("FArquivo", FArquivo);
  // agendamento_ is handed on so the rows the upload writes belong to the schedule row this module
  // runs for.
  TDataVelkorBackupRDW nuvem(Sessao(), agendamento_);
  if (!nuvem.EnviaBackupNuvemParticionado(FArquivo)) {
    trace.Note("Upload do(s) arquivo(s) não concluído");
    return false;
  }
  trace.Result(true);
  return true;
}

bool TDataBackup::ComandoGeraCopiaBackup(std::int32_t FIdBackup, const std::string& FLocalCopia) {
  Trace trace(Method("ComandoGeraCopiaBackup"));
  trace.Detail("FIdBackup", FIdBackup);
  trace.Detail("FLocalCopia", FLocalCopia);
  RegistroBackup backup;
  if (!LeBackup(trace, FIdBackup, backup)) return false;
  const Confinement backups = PastasDosBackups();
  if (!CaminhoPermitido(trace, backups, "SYSTEM_BACKUP.PATH", backup.path)) return false;

  // The external folder is a drive or share that must be there: made anew, it would put the
  // copy on this machine's own disk.
  std::error_code ec;
  // A blank EXTCAMINHO is reported as a missing location before any confinement check.
  if (Trim(FLocalCopia).empty()) {
    trace.Note("Local da cópia externa não encontrado: " + FLocalCopia);
    return false;
  }
  // Only beneath the folders the operator gave external copies.
  const Confinement externas = ConfinamentoDaCopiaExterna();
  // With no roots configured every copy would be refused anyway; this note also says where in
  // Config.ini to set them.
  if (externas.roots.empty()) {
    trace.Note("Nenhuma pasta de cópia externa configurada " +
               OndeParametroIni("INSTALACAO", "PastasCopiaExterna") + ", cópia para " +
               FLocalCopia + " recusada");
    return false;
  }
  if (!CaminhoPermitido(trace, externas, "EXTCAMINHO", FLocalCopia)) return false;
  if (!fs::is_directory(FLocalCopia, ec)) {
    trace.Note("Local da cópia externa não encontrado: " + FLocalCopia);
    return false;
  }
  // The destination is EXTCAMINHO, then the company's legal name as one safe folder name, then
  // "Backup/" and the backup's own day as yyyy/MM/dd/, not today's.
  const std::string destino = WithDelim(FLocalCopia) +
                              NomeSeguroParaCaminho(Sessao().Aux().RazaoFromId(1)) + "/Backup/" +
                              FormatDateTime("yyyy/MM/dd/", backup.dataHora);
  trace.Detail("Destino final da cópia", destino);
  if (!Existe(backup.path)) {
    trace.Note("Arquivo " + backup.path + " não encontrado");
    return false;
  }
  // Every volume is opened beneath the backup folders before anything is written: a volume
  // that is a link leading out refuses the copy whole.
  std::vector<std::pair<std::string, UniqueFd>> volumes;
  // A volume that cannot be opened beneath the backup folders stops the command before any folder
  // is made.
  for (const std::string& volume : VolumesDoArquivo(backup.path)) {
    UniqueFd fd;
    std::string recusa;
    if (!OpenBeneath(backups, volume, O_RDONLY, 0, fd, recusa)) {
      trace.Note("Caminho recusado (SYSTEM_BACKUP.PATH): " + recusa);
      return false;
    }
    volumes.emplace_back(volume, std::move(fd));
  }
  // A link inside the external folder is not followed out of it.
  if (!CaminhoPermitido(trace, externas, "EXTCAMINHO", destino)) return false;
  // An existing folder is not an error for create_directories; is_directory confirms what is there
  // now.
  fs::create_directories(destino, ec);
  if (ec || !fs::is_directory(destino, ec)) {
    trace.Note("Não foi possível verificar o local de destino final da cópia");
    return false;
  }
  // The check is repeated once the folders exist, so the created path is judged as it now
  // resolves.
  if (!CaminhoPermitido(trace, externas, "EXTCAMINHO", destino)) return false;
  const Cronometro inicio;
  std::int64_t bytes = 0;
  // Reading from the descriptors opened above means the bytes copied come from the files that
  // passed the check; a failure stops here and leaves earlier volumes already copied.
  for (const auto& [volume, fd] : volumes) {
    const std::string copia = destino + NomeDoArquivo(volume);
    if (!CopiaSemSobrescrever(fd.get(), copia)) {
      trace.Note("Não foi possível gerar cópia do arquivo \"" + volume + "\" em \"" + copia + "\"");
      return false;
    }
    // bytes totals the copies' sizes for the progress line with the elapsed seconds.
    bytes += TamanhoArquivo(copia);
  }
  Progresso(trace, "Cópia externa de " + backup.path + " em " + destino, bytes, inicio.Segundos());
  trace.Result(true);
  return true;
}

}  // namespace velkor
