#pragma once
// The `backup verify` command: proves a backup archive by restoring it. Exit status 0 of
// gbak says little about a backup; a database restored from it that opens and answers
// says it is good. Everything happens in a private temporary folder below the
// installation's Temp/ that is removed afterwards; nothing of the installation changes.

#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

namespace velkor {

// What one FBK of the archive gave.
struct VerificacaoBanco {
  std::string fbk;                       // the entry's name: DADOS.FBK, XML.FBK
  bool restaurado = false;               // gbak -c ended well
  bool aberto = false;                   // the restored database opened and was read
  std::int64_t tabelas = 0, linhas = 0;  // user tables (not views) and their rows in all
  std::map<std::string, std::int64_t> registros;  // rows per table
  std::string falha;                     // why it did not restore or open
  std::string diferencas;  // the tables whose rows differ from what the backup wrote
};

struct VerificacaoBackup {
  std::string falha;  // the archive itself could not be read, or holds no FBK
  std::vector<VerificacaoBanco> bancos;
  bool Ok() const;  // an FBK at least, each restored, opened, and as the backup wrote it
};

// Rows per table that gbak wrote, per FBK: what a proof compares the restore with.
using RegistrosDoBackup = std::map<std::string, std::map<std::string, std::int64_t>>;

// "DADOS.FBK: restored, opens, 212 tables, 4711 rows", or why not.
std::string LinhaDoBanco(const VerificacaoBanco& banco);

// Restores each FBK of the archive by stream into gbak (backup/backup_em_fluxo.h; an
// archive whose first entry is itself a .zip is unpacked once more) and opens the restored database with the
// user and password of Config.ini [DADOS]. gbak is the first of /usr/bin/gbak and
// /opt/firebird/bin/gbak.
VerificacaoBackup VerificaBackup(const std::string& archive);

// The same into `pasta` (a folder of this process's own, with a trailing '/'), where the
// restored databases stay as DADOS.FDB and XML.FDB. `backup restore` puts them in place
// from there.
VerificacaoBackup RestauraNaPasta(const std::string& archive, const std::string& pasta);

// The proof of a new backup, after each run: the archive restored as VerificaBackup does,
// in a thread of the lowest CPU and I/O priority, each table's rows compared with what gbak
// wrote (`esperados`); the verdict recorded as `backup verify`'s is, and a failed proof
// logged as an error line. Config.ini [INSTALACAO] BackupProva 0 turns it off, and
// BackupProvaLimiteMB skips archives whose databases pass that size: false, nothing done.
bool ProvaLigada(std::int64_t bytesDosBancos);
VerificacaoBackup ProvaBackup(const std::string& archive, const RegistrosDoBackup& esperados);

// The command: one line per database, then "OK" or "FAILED". Returns the exit status:
// 0 when Ok(), 1 otherwise.
int ComandoVerificaBackup(const std::string& archive, std::ostream& out);

}  // namespace velkor
