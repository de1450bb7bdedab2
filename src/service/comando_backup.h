#pragma once
// The `backup now`, `backup list` and `backup restore` commands: what a support technician
// does on an installation with nothing but the executable. `backup verify` lives with the
// backups (backup/verifica_backup.h).

#include <iosfwd>
#include <string>

namespace velkor {

// Exit status of `backup now` and `backup restore` while a host or a tick works the
// installation (as `tick`'s).
inline constexpr int kSaidaBackupRecusado = 4;

// A backup now, outside the day's rule, as the automatic daily one is made (its folder, its
// weekday name, the main database, the cloud row when CheckTarefaBackupNuvem is 1); with
// `email` also sent by e-mail (BackupEmail, else person 1's first address), with `copia`
// also copied to the external folder of the first CONFIG_BACKUP row with EXTERNO = 1. The
// progress lines go to `out`, why it failed to `err`. Exit 0 done, 1 failed, 4 refused.
int ComandoBackupAgora(bool email, bool copia, std::ostream& out, std::ostream& err);

// The archives SYSTEM_BACKUP records and the daily rotation's files, with size, age and last
// proof by `backup verify`; as a table or, with `json`, a JSON array. Exit 0, 1 when the
// database cannot be read.
int ComandoBackupLista(bool json, std::ostream& out, std::ostream& err);

// Restores the archive into new files, proves they open, and puts them in place of the
// installation's databases (the old ones kept aside) or, with `destino`, only writes them
// there (backup/restaura_instalacao.h). Exit 0 done, 1 failed, 4 refused.
int ComandoBackupRestaura(const std::string& arquivo, const std::string& destino,
                          std::ostream& out, std::ostream& err);

}  // namespace velkor
