#pragma once
// The cloud upload of a backup to the maker's central backup server. Only the main
// database's gbak file travels: the archive is repacked with DADOS.FBK alone into the
// temporary folder, cut into volumes by the archiver (Temp/<name>/<name>P.zip, the final
// volume, and <name>P.z01, .z02, ...), and every volume goes by its own call of the event
// EnviaBackupNuvemParticionado. The first call sends the final volume; each accepted call
// leaves a schedule row naming the next volume (written through the queue with the executed
// mark of the row it runs for), and the last one removes the volume folder.
//
// The file to send comes from a schedule row: only an archive or volume name (".zip",
// ".z01" to ".z99") beneath the folders where backups and their volumes are made
// (backup/pastas_backup.h: the backup folders and Temp/Nuvem/) is accepted, so that no other
// file of the machine leaves it.

#include <string>

#include "net/rest_dw_client.h"
#include "queue/modelo.h"
#include "session/padrao.h"

namespace velkor {

class Trace;

// The port of the central backup server when neither its address nor the parameter
// VelkorBackupRdwPorta gives one.
inline constexpr int kPortaServidorBackupPadrao = 8902;

// The central backup server as Config.ini sets it (see ConfigClientREST) on the port FPorta
// (the parameter VelkorBackupRdwPorta; out of range: the default) unless its address names
// one; Host is empty when no server is set or the address is not one (logged). Without the
// account and time-outs.
RestDWCliente ServidorDeBackupConfigurado(std::int64_t FPorta);

class TDataVelkorBackupRDW : public TDataPadrao {
 public:
  // FAgendamento: the schedule row the upload runs for (none outside the queue). Each
  // accepted call writes the one-off row that sends the next volume (ARQUIVO = its path)
  // with that row's executed mark in one commit; after the last volume, the mark alone.
  explicit TDataVelkorBackupRDW(TDataSession& session, TAgendamento FAgendamento = {});

  // The central backup server: Config.ini [INSTALACAO] VelkorBackupRdwUrl (http:// or
  // https://, verified against VelkorBackupRdwCA or the system's store), empty: http:// and
  // CentralHost; the port of the address, else the parameter VelkorBackupRdwPorta (8902);
  // the central server's account. A parameter VelkorBackupRdwHost naming another host is
  // logged and ignored.
  void ConfigClientREST();

  // Sends the archive (the first call: repack and split first) or the volume FFile. True
  // when the server accepted it, or at once on the maker's own server or support terminal,
  // which send nothing.
  [[nodiscard]] bool EnviaBackupNuvemParticionado(const std::string& FFile);

  const RestDWCliente& RESTClientPooler() const { return RESTClientPooler_; }
  // The volume the row written by the last accepted call sends; empty after the last one.
  const std::string& ProximoVolume() const { return proximoVolume_; }

 private:
  struct Envio;
  // False with its log line when the path is not one this module may send.
  bool ArquivoPermitido(const Trace& trace, const std::string& FFile);
  // The repacked archive cut into volumes; FFile becomes the final volume.
  bool ReempacotaEDivide(const Trace& trace, std::string& FFile);
  bool Envia(const Trace& trace, const Envio& envio);
  // The next volume's row (none for "") and the row's mark, together; false when the row
  // could not be written (logged).
  bool RegistraProximoVolume(const std::string& FArquivo);

  TAgendamento agendamento_;
  RestDWCliente RESTClientPooler_;
  std::string proximoVolume_;
};

}  // namespace velkor
