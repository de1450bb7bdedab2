#pragma once
// Backups of the suite's two databases with gbak, packed into one archive per run (a ZIP,
// or split volumes by the external archiver), recorded in SYSTEM_BACKUP, with their
// follow-up work (cloud upload, e-mail, external copy) written as schedule rows together
// with the executed mark of the row the run belongs to; and the two restores.
//
// Folders of a run: the work folder is CAMINHO + base name, or the documents folder
// (+ the company's name unless MatrizBancoUnico is 1) + "Backup/yyyy/MM/dd/" + base name;
// the base name is ARQUIVO or the moment as yyyyMMddhhmmss. The archive goes beside the
// work folder (base name + ".zip", volumes ".z01"... in the second mode); an archive of
// the same name is kept as ".old". Names that come from database rows (the company's
// name, the legal name in the external copy's folder, ARQUIVO) become one folder or file
// name each (NomeSeguroParaCaminho). Paths that come from rows (CAMINHO, SYSTEM_BACKUP.PATH,
// EXTCAMINHO, the restores' files and folders) are taken only beneath the folders of their
// purpose (backup/pastas_backup.h); anything else is refused with its line before a byte is
// read or written. gbak and the archiver come from Config.ini or the system, never a row.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/beneath.h"
#include "common/clock.h"
#include "queue/modelo.h"
#include "session/padrao.h"

namespace velkor {

class Connection;
struct ConnectionParams;
struct CredenciaisGbak;
class Trace;
class ZipEmFluxo;

class TDataBackup : public TDataPadrao {
 public:
  // FAgendamento: the schedule row the module runs for (none outside the queue). The rows a
  // run leaves (the backup's follow-ups, the upload's next volume) are written through the
  // queue, one-off rows of the backup kind for this machine, in one commit with that row's
  // executed mark.
  explicit TDataBackup(TDataSession& session, TAgendamento FAgendamento = {});

  [[nodiscard]] bool ComandoExecutaBackup(const std::string& FCaminho, const std::string& FArquivo,
                                          bool FDados, bool FXml, bool FExterno,
                                          const std::string& FExtCaminho, bool FEmail,
                                          const std::string& FEndereco,
                                          std::int32_t FID_CONFIGBACKUP, bool FNuvem);
  // To FEndereco (the configuration's EMAIL_ENDERECO the backup's e-mail row carries), else
  // the parameter BackupEmail, else the first e-mail of person 1.
  [[nodiscard]] bool ComandoEnviaBackupEmail(std::int32_t FIdBackup,
                                             const std::string& FEndereco = "");
  [[nodiscard]] bool ComandoEnviaBackupNuvem(std::int32_t FIdBackup);
  // The upload of the archive or of one volume by the cloud upload module, which writes the
  // next volume's row.
  [[nodiscard]] bool ComandoEnviaBackupNuvem(const std::string& FArquivo);
  [[nodiscard]] bool ComandoGeraCopiaBackup(std::int32_t FIdBackup, const std::string& FLocalCopia);
  // FLocalFDB: the folder the database files are restored into.
  [[nodiscard]] bool ComandoRestauraBackup(const std::string& FArquivoZIP,
                                           const std::string& FLocalFDB, bool FDados, bool FXml);
  // Refused while the database file is open (by this host or another program); an existing
  // file is kept as ".old" until gbak has made the new one, and put back when it failed.
  [[nodiscard]] bool ComandoRestauraBackup(const std::string& FArquivoFBK,
                                           const std::string& FArquivoFDB);

  [[nodiscard]] bool GbakBackup(const std::string& FArquivoFDB, const std::string& FArquivoFBK);
  [[nodiscard]] bool GbakRestore(const std::string& FArquivoFBK, const std::string& FArquivoFDB);

  // The folder or path of the backup being made (the archive's folder once it is made).
  const std::string& PathBackup() const { return pathBackup_; }
  // The SYSTEM_BACKUP row of the last run that was recorded (0 before) and its archive.
  std::int32_t IdBackup() const { return idBackup_; }
  const std::string& ArquivoRegistrado() const { return registrado_; }
  // Rows per table that gbak wrote for each FBK of the last run made by stream (DADOS.FBK,
  // XML.FBK): what a restore of the archive must give back.
  using RegistrosPorTabela = std::map<std::string, std::int64_t>;
  const std::map<std::string, RegistrosPorTabela>& RegistrosDoBackup() const { return registros_; }

 private:
  struct RegistroBackup {
    std::int32_t id = 0;
    std::string path;
    DateTime dataHora{};
  };
  // The SYSTEM_BACKUP row; false with "-Backup não encontrado no registro;" when missing.
  bool LeBackup(const Trace& trace, std::int32_t FIdBackup, RegistroBackup& registro);
  // The connection's parameters as its last connect built them (a connect builds them).
  static const ConnectionParams& ParametrosDe(Connection& conexao);

  std::string PastaDeTrabalho(const std::string& FCaminho, const std::string& base, DateTime agora);
  // The folders backups are made in and recorded from (backup/pastas_backup.h).
  Confinement PastasDosBackups();
  // Makes the work folder pathBackup_ afresh beneath the backup folders (another name when
  // the name is taken); false with the refusal's line.
  bool CriaPastaDeTrabalho(const Trace& trace, bool pastaPadrao);
  // One database into the work folder by BackupGbak (gbak, file copy or nothing).
  bool CopiaBanco(const Trace& trace, const std::string& fonte, const std::string& pasta,
                  const std::string& fbk, const std::string& falhaGbak,
                  const std::string& falhaCopia);
  // The archive by BackupTpZip; `registrado` gets the path the run records. False, with its
  // line, when the zip tools made no archive; a failure of the file system raises.
  bool Compacta(const Trace& trace, std::string& base, std::string& registrado);
  // Whether this run streams: gbak (BackupGbak 1) into one ZIP (BackupTpZip 1).
  bool EmFluxo();
  // The other modes: each database written into the work folder (a gbak file or a copy),
  // then packed by Compacta. A database that could not be written takes away what the run
  // wrote; an archive that could not be made leaves the files in the work folder.
  bool CopiaECompacta(const Trace& trace, bool FDados, bool FXml, std::string& base,
                      std::string& registrado);
  // Archive mode 1 with gbak: each database streamed by gbak straight into its entry of the
  // archive (no FBK file is written), made whole under "<base>.novo" before it takes the
  // archive's name. False with its line when a database or the archive could not be made.
  bool CompactaEmFluxo(const Trace& trace, bool FDados, bool FXml, std::string& base,
                       std::string& registrado);
  // One database into the archive's entry `fbk`; the local path is tried when the server
  // form fails, as CopiaBanco does.
  bool BancoNoZip(const Trace& trace, ZipEmFluxo& zip, const std::string& fonte,
                  const std::string& fbk, const std::string& falha);
  bool EntradaDoBanco(ZipEmFluxo& zip, const std::string& fonte, const std::string& fbk);
  // The archive made: the previous one kept as ".old", the new one named, the work folder
  // taken away.
  void NomeiaArquivo(const Trace& trace, const std::string& trabalho, const std::string& arquivo,
                     std::string& base, std::string& registrado);
  // gbak's path (Config.ini or the system), empty with its line when there is none.
  std::string GbakDoBackup(const Trace& trace);
  CredenciaisGbak CredenciaisDoGbak();
  // Removes the files this run wrote in its work folder, then the folder (left when anything
  // else is in it).
  void RemoveEscritos(const std::string& pasta);
  // The SISTEMA_REGISTRO marker and the SYSTEM_BACKUP row; gives the row's id. A row that
  // cannot be written raises: no follow-up may name a backup that is not recorded.
  std::int32_t RegistraBackup(const Trace& trace, std::int32_t FID_CONFIGBACKUP,
                              const std::string& path);
  // The follow-up rows (ID_BACKUP; EXTCAMINHO for the copy) in the order cloud upload,
  // e-mail, external copy, with the row's executed mark; the caller commits them with the
  // backup's registration, all or none.
  bool AgendaContinuacoes(const Trace& trace, std::int32_t FIdBackup, bool FNuvem, bool FXml,
                          bool FEmail, const std::string& FEndereco, bool FExterno,
                          const std::string& FExtCaminho);
  // False with the refusal's log line when the database file is open.
  bool BancoLivre(const Trace& trace, const std::string& FArquivoFDB);
  bool Gbak(bool backup, const std::string& origem, const std::string& destino);
  // The database file replaced by what `restaura` makes at its path: refused while it is
  // open; kept as ".old" meanwhile and put back when the restore fails.
  bool SubstituiBanco(const Trace& trace, const std::string& FArquivoFDB,
                      const std::function<bool()>& restaura);

  TAgendamento agendamento_;
  std::string pathBackup_;
  std::int32_t idBackup_ = 0;
  std::string registrado_;
  // The files the run wrote in its work folder: the only ones it deletes.
  std::vector<std::string> escritos_;
  std::map<std::string, RegistrosPorTabela> registros_;
  std::int64_t bytesDosBancos_ = 0;  // the FBK streams' size in all
};

}  // namespace velkor
