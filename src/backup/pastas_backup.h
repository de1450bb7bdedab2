#pragma once
// The folders the backup module may work in when a database row names a path. The shared
// database is written by every desktop of the shop, so a row chooses which of the host's
// backups a job works on, never a file elsewhere: each kind of path is judged against the
// folders the installation gives that purpose (common/beneath.h), and the installation's
// own places (Config.ini, the engine's root, the log, the certificates) are never taken.
//
// - Backups (a run's CAMINHO, a recorded SYSTEM_BACKUP.PATH, the archive of a restore): the
//   documents folder's backup trees (Backup/ and <company>/Backup/) and the folders of
//   Config.ini [INSTALACAO] PastasBackup.
// - The cloud upload's volumes: those, and Temp/Nuvem/.
// - External copies (EXTCAMINHO): the folders of Config.ini [INSTALACAO] PastasCopiaExterna
//   only; none set, no copy.
// - Restores' targets (LOCALFDB, ARQUIVOFDB): the installation's database folder.
// - The FBK of a restore: the backup folders and the database folder.

#include <string>
#include <vector>

#include "common/beneath.h"

namespace velkor {

// A list of folders as Config.ini writes it: absolute paths separated by ";".
std::vector<std::string> PastasDaConfiguracao(const std::string& FParametro);

// The places of this installation no row may name (common/beneath.h ForbiddenPlacesOf with
// the certificates' folder of [INSTALACAO] NFeCertificados).
std::vector<std::string> LocaisProtegidos();

// The documents folder's backup trees and the folders of PastasBackup.
Confinement ConfinamentoDosBackups(const std::string& FNomeEmpresa);
// Those and Temp/Nuvem/.
Confinement ConfinamentoDaNuvem(const std::string& FNomeEmpresa);
Confinement ConfinamentoDaCopiaExterna();
Confinement ConfinamentoDaRestauracao();
// The backups' folders and the database folder.
Confinement ConfinamentoDoFbk(const std::string& FNomeEmpresa);

// Makes the documents folder's backup tree that path lies in, when it does not exist yet
// (a root that does not exist admits nothing): the host's own folder, made before the path
// is judged.
void CriaPastaDosDocumentos(const std::string& FNomeEmpresa, const std::string& path);

// The folder where the cloud upload repacks and cuts archives (Temp/Nuvem/).
std::string PastaNuvem();

// The installation's folder (the executable folder's parent, "/opt/velkor") as one folder
// name ("opt-velkor"): what tells two installations apart under one documents folder.
std::string NomeDaInstalacao();

// The folder of the daily backup's rotation of seven archives: the documents folder (+ the
// company's name unless FMatrizBancoUnico) + "Backup/" + NomeDaInstalacao() + "/Semana/".
// Two installations under one HOME never share an archive.
std::string PastaDoBackupDiario(bool FMatrizBancoUnico, const std::string& FNomeEmpresa);
// Where that rotation was before it named its installation ("Backup/Semana/"): archives made
// then are still found there.
std::string PastaAntigaDoBackupDiario(bool FMatrizBancoUnico, const std::string& FNomeEmpresa);

}  // namespace velkor
