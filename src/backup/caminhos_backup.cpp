/*
 * These are path helpers for the backup jobs, plus copies that refuse to overwrite and a
 * confinement check that logs its own refusal.
 */
#include "backup/caminhos_backup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "common/durable_file.h"
#include "common/files.h"
#include "common/folders.h"
#include "common/unique_fd.h"

namespace velkor {

namespace fs = std::filesystem;

// For example, "/a/b//" becomes "/a/b", while "/" stays "/".
std::string SemDelim(std::string pasta) {
  while (pasta.size() > 1 && pasta.back() == '/') pasta.pop_back();
  return pasta;
}

std::string PastaPai(const std::string& path) {
  // The trailing '/' is stripped first, so "/a/b/" yields "/a/" and not "/a/b/".
  return WithDelim(fs::path(SemDelim(path)).parent_path().string());
}

std::string NomeDoArquivo(const std::string& path) { return fs::path(path).filename().string(); }

bool CopiaSemSobrescrever(int origem, const std::string& destino) {
  if (Existe(destino)) return false;
  struct stat info {};
  // Only a regular file is copied, and the new file takes the source's permission bits.
  if (::fstat(origem, &info) != 0 || !S_ISREG(info.st_mode)) return false;
  try {
    DurableFile saida(destino, {.mode = static_cast<mode_t>(info.st_mode & 07777)});
    return saida.CopyFrom(origem, destino) && saida.CommitNew();
  } catch (const std::system_error&) {
    return false;  // the step's own log line says the copy failed
  }
}

bool CopiaSemSobrescrever(const std::string& origem, const std::string& destino) {
  UniqueFd entrada(::open(origem.c_str(), O_RDONLY | O_CLOEXEC));
  // The descriptor opened here is the file that gets copied, and it is closed on return.
  return entrada && CopiaSemSobrescrever(entrada.get(), destino);
}

bool CaminhoPermitido(const Trace& trace, const Confinement& confinamento, const char* nome,
                      const std::string& path) {
  std::string recusa;
  if (IsBeneath(confinamento, path, recusa)) return true;
  trace.Note(std::string("Caminho recusado (") + nome + "): " + recusa);
  return false;
}

}  // namespace velkor
