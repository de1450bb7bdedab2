#pragma once
// The cloud upload of a backup to the maker's central backup server. Only the main
// database's gbak file travels: the archive is repacked with DADOS.FBK alone into the
// temporary folder, cut into volumes by the archiver (Temp/<name>/<name>P.zip, the final
// volume, and <name>P.z01, .z02, ...), and every volume goes by its own call of the event
// EnviaBackupNuvemParticionado. The first call sends the final volume; each accepted call
// leaves a schedule row naming the next volume, and the last one removes the volume folder.
//
// The file to send comes from a schedule row: only an archive or volume name (".zip",
// ".z01" to ".z99") beneath the folders where backups and their volumes are made
// (backup/pastas_backup.h: the backup folders and Temp/Nuvem/) is accepted, so that no other
// file of the machine leaves it.

#include <functional>
#include <string>

#include "net/rest_dw_client.h"
#include "session/padrao.h"

namespace velkor {

class Trace;

// Writes the one-off schedule row that sends the next volume (ARQUIVO = its path), with the
// conclusion of the row in execution; called with "" after the last volume, only that
// conclusion. False when it could not. The task engine, which owns the schedule rows, gives
// it.
using AgendaProximoVolume = std::function<bool(const std::string& FArquivo)>;

class TDataVelkorBackupRDW : public TDataPadrao {
 public:
  TDataVelkorBackupRDW(TDataSession& session, AgendaProximoVolume agenda);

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

 private:
  struct Envio;
  // False with its log line when the path is not one this module may send.
  bool ArquivoPermitido(const Trace& trace, const std::string& FFile);
  // The repacked archive cut into volumes; FFile becomes the final volume.
  bool ReempacotaEDivide(const Trace& trace, std::string& FFile);
  bool Envia(const Trace& trace, const Envio& envio);

  AgendaProximoVolume agenda_;
  RestDWCliente RESTClientPooler_;
};

}  // namespace velkor
