#include "backup/arquivo_em_uso.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <fstream>

#include "common/dir_stream.h"
#include "common/unique_fd.h"

namespace velkor {
namespace {

bool SoDigitos(const char* nome) {
  if (*nome == '\0') return false;
  for (; *nome; ++nome)
    if (!std::isdigit(static_cast<unsigned char>(*nome))) return false;
  return true;
}

std::string NomeDoProcesso(const std::string& pid) {
  std::ifstream comm("/proc/" + pid + "/comm");
  std::string nome;
  std::getline(comm, nome);
  return nome;
}

// Whether one of the process's descriptors leads to the file (device and inode). The
// descriptors of processes of other users cannot be read and are passed over.
bool ProcessoAbriu(const std::string& pid, const struct stat& alvo) {
  const std::string pasta = "/proc/" + pid + "/fd/";
  DirStream fds(pasta);
  if (!fds) return false;
  while (dirent* fd = fds.Next()) {
    if (!SoDigitos(fd->d_name)) continue;
    struct stat st {};
    if (::stat((pasta + fd->d_name).c_str(), &st) == 0 && st.st_dev == alvo.st_dev &&
        st.st_ino == alvo.st_ino)
      return true;
  }
  return false;
}

std::string ProcessoComOArquivo(const struct stat& alvo) {
  DirStream proc("/proc");
  if (!proc) return {};
  while (dirent* entrada = proc.Next()) {
    if (!SoDigitos(entrada->d_name) || !ProcessoAbriu(entrada->d_name, alvo)) continue;
    return "processo " + std::string(entrada->d_name) + " (" + NomeDoProcesso(entrada->d_name) +
           ")";
  }
  return {};
}

// Asked only when no process of ours holds the file: closing this descriptor would drop
// the record locks our own process held on it.
bool TravadoPorOutro(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return false;
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return errno == EWOULDBLOCK;
  ::flock(fd.get(), LOCK_UN);
  return false;
}

}  // namespace

std::string ArquivoEmUso(const std::string& path) {
  struct stat alvo {};
  if (::stat(path.c_str(), &alvo) != 0) return {};
  std::string quem = ProcessoComOArquivo(alvo);
  if (quem.empty() && TravadoPorOutro(path)) quem = "outro programa (trava do arquivo)";
  return quem;
}

}  // namespace velkor
