#pragma once
// Firebird's backup tool as a child program. gbak is found by its absolute path (Config.ini
// [INSTALACAO] BackupGbakExec first, then /usr/bin/gbak and /opt/firebird/bin/gbak; never a
// path of the shared database, as gbak is given the database password), gets
// the database user and password in its environment (ISC_USER, ISC_PASSWORD: never on the
// command line, which every local user can read) and inherits the host's engine root, so
// that it can back up a database the host holds open. Its work counts only when it ends
// with exit status 0 and leaves its file.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace velkor {

// The first of the configured path and the fallback list that is an executable file;
// empty when none is.
std::string LocalizaGbak(const std::string& configurado);

// The path of Config.ini [INSTALACAO] BackupGbakExec (empty when unset).
std::string GbakDaConfiguracao();

struct CredenciaisGbak {
  std::string usuario, senha;
};

struct ResultadoGbak {
  bool concluido = false;  // ended by itself with exit status 0 and left its file
  std::string falha;       // otherwise how it ended and the end of its standard error
  std::int64_t bytes = 0;  // size of the file it wrote (or of the stream), -1 when none
  double segundos = 0;
  // Backup by stream: the rows gbak wrote per table, from its verbose lines.
  std::map<std::string, std::int64_t> registros;
};

// gbak -b -g DATABASE FBK (garbage collection is skipped: it is the suite's own work and
// makes the backup slower). `banco` may be "host:path" (over TCP) or a local path.
ResultadoGbak ExecutaGbakBackup(const std::string& gbak, const std::string& banco,
                                const std::string& fbk, const CredenciaisGbak& credenciais);

// gbak -b -g -v DATABASE stdout: the backup is a stream that `le` reads to its end from the
// descriptor it gets and gives its size. A reader that fails (throws) makes the run fail
// with its reason, and gbak then stops at its next write. An empty stream is a failure.
ResultadoGbak ExecutaGbakBackupEmFluxo(const std::string& gbak, const std::string& banco,
                                       const CredenciaisGbak& credenciais,
                                       const std::function<std::int64_t(int)>& le);

// What a stream's producer writes with: false when gbak no longer reads (it failed).
using EscritaNoGbak = std::function<bool(std::string_view)>;

// gbak -c stdin DATABASE: the backup comes from `produz`, which writes it whole and gives
// its size; a producer that fails (throws) leaves gbak with a cut stream, which fails it.
ResultadoGbak ExecutaGbakRestoreDeFluxo(
    const std::string& gbak, const std::string& banco, const CredenciaisGbak& credenciais,
    const std::function<std::int64_t(const EscritaNoGbak&)>& produz);

// gbak -c FBK DATABASE: creates a new database file, never replaces one.
ResultadoGbak ExecutaGbakRestore(const std::string& gbak, const std::string& fbk,
                                 const std::string& banco, const CredenciaisGbak& credenciais);

}  // namespace velkor
