#include "common/config_ini.h"

// Texts are converted by us (file bytes to UTF-8), so the library needs no converter.
#define SI_NO_CONVERSION
#include <SimpleIni.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include "common/files.h"
#include "common/folders.h"
#include "common/log.h"
#include "common/unique_fd.h"
#include "common/utf8.h"

namespace velkor {
namespace fs = std::filesystem;
namespace {

// Services read and extend the file from several threads, and `tick` and `init` write it
// from processes of their own: one writer at a time (the mutex between threads, a lock
// file between processes), and a reader never sees a half-written file (writes go to a
// temporary file, then rename).
std::mutex& IniMutex() {
  static std::mutex m;
  return m;
}

[[noreturn]] void FalhaDeGravacao(const std::string& path, const std::string& why) {
  throw std::runtime_error("Não foi possível gravar " + path + " (" + why + ")");
}

std::string Motivo() { return std::strerror(errno); }

// The file itself cannot carry the lock across processes: a rename replaces it under a
// holder. The lock file beside it stays, is private (0600) and belongs to the file's owner,
// so no other local user can hold it and stop the writers.
class WriterLock {
 public:
  explicit WriterLock(const std::string& path) {
    std::string lockPath = path + ".lock";
    fd_.reset(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd_) FalhaDeGravacao(path, lockPath + ": " + Motivo());
    KeepOwner(path);
    int result;
    do result = ::flock(fd_.get(), LOCK_EX);
    while (result != 0 && errno == EINTR);
    if (result != 0) FalhaDeGravacao(path, lockPath + ": " + Motivo());
  }

 private:
  // The owner of Config.ini, else of its folder (root can give it, nobody else needs to).
  void KeepOwner(const std::string& path) const {
    struct stat ini {};
    GiveToOwnerOf(fd_.get(), ::stat(path.c_str(), &ini) == 0 ? path : PastaExec());
  }
  UniqueFd fd_;
};

bool ReadFile(const std::string& path, std::string& content) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  content = TextFromFileBytes(s.str());
  return true;
}

void LoadIni(const std::string& path, CSimpleIniA& ini) {
  std::string content;
  if (!ReadFile(path, content)) throw std::runtime_error("Não foi possível ler " + path);
  ini.SetUnicode(true);
  if (ini.LoadData(content) < 0) throw std::runtime_error("Arquivo INI inválido: " + path);
}

void WriteAll(int fd, const std::string& path, const std::string& content) {
  for (std::size_t done = 0; done < content.size();) {
    ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) FalhaDeGravacao(path, Motivo());
    done += static_cast<std::size_t>(n);
  }
}

// The new file gets the mode and owner of the one it replaces. A file created here stays
// 0600 (mkstemp's), as it may hold passwords, and belongs to the owner of its folder.
void KeepModeAndOwner(int fd, const std::string& path) {
  struct stat old {};
  if (::stat(path.c_str(), &old) != 0) return GiveToOwnerOf(fd, PastaExec());
  if (::fchmod(fd, old.st_mode & 07777) != 0) FalhaDeGravacao(path, Motivo());
  if (old.st_uid != ::geteuid() || old.st_gid != ::getegid())
    if (::fchown(fd, old.st_uid, old.st_gid) != 0 && errno != EPERM)
      FalhaDeGravacao(path, Motivo());  // EPERM: not root, the writer's owner it is
}

void SyncFolder(const std::string& path) {
  UniqueFd folder(::open(fs::path(path).parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder || ::fsync(folder.get()) != 0) FalhaDeGravacao(path, Motivo());
}

}  // namespace

// Temporary file in the same folder (a rename stays on one file system), on disk before
// the rename, and the rename on disk before the writer goes on.
void WriteFileAtomically(const std::string& path, const std::string& content) {
  std::string temp = path + ".tmpXXXXXX";
  UniqueFd file(::mkostemp(temp.data(), O_CLOEXEC));
  if (!file) FalhaDeGravacao(path, Motivo());
  try {
    WriteAll(file.get(), path, content);
    KeepModeAndOwner(file.get(), path);
    if (::fsync(file.get()) != 0) FalhaDeGravacao(path, Motivo());
    file.reset();
    if (::rename(temp.c_str(), path.c_str()) != 0) FalhaDeGravacao(path, Motivo());
  } catch (...) {
    ::unlink(temp.c_str());
    throw;
  }
  SyncFolder(path);
}

namespace {

void SaveIni(const std::string& path, CSimpleIniA& ini) {
  std::string content;
  if (ini.Save(content) < 0) throw std::runtime_error("Não foi possível gravar " + path);
  WriteFileAtomically(path, content);
}

// Read, change and write under the writers' lock, so that a key another process wrote a
// moment ago is in what is written back. False when the file does not exist.
template <typename Change>
[[nodiscard]] bool ChangeIni(const std::string& path, Change change) {
  if (!fs::exists(path)) return false;
  WriterLock writers(path);
  if (!fs::exists(path)) return false;
  CSimpleIniA ini;
  LoadIni(path, ini);
  if (change(ini)) SaveIni(path, ini);
  return true;
}

}  // namespace

std::string CaminhoConfigIni() { return PastaExec() + "Config.ini"; }

std::string OndeParametroIni(const std::string& FSecao, const std::string& FParametro) {
  return "(Config.ini, " + FSecao + ", " + FParametro + ")";
}

std::uint64_t ParametroIniLimite(const std::string& FSecao, const std::string& FParametro,
                                 std::uint64_t FDefault) {
  const std::string texto = Trim(ParametroIni(FSecao, FParametro, "", false));
  if (texto.empty()) return FDefault;
  std::uint64_t valor = 0;
  auto [fim, erro] = std::from_chars(texto.data(), texto.data() + texto.size(), valor);
  if (erro == std::errc() && fim == texto.data() + texto.size() && valor > 0) return valor;
  AdicionaLog("-Valor " + texto + " inválido " + OndeParametroIni(FSecao, FParametro) + ", usado " +
              std::to_string(FDefault) + ";");
  return FDefault;
}

std::string ParametroIni(const std::string& FSecao, const std::string& FParametro,
                         const std::string& FDefault, bool FCriar) {
  std::string path = CaminhoConfigIni();
  std::lock_guard<std::mutex> lock(IniMutex());
  if (!fs::exists(path)) return FDefault;
  CSimpleIniA ini;
  LoadIni(path, ini);
  if (const char* value = ini.GetValue(FSecao.c_str(), FParametro.c_str(), nullptr))
    return value;
  if (!FCriar) return FDefault;
  std::string result = FDefault;
  static_cast<void>(ChangeIni(path, [&](CSimpleIniA& current) {  // a vanished file: default
    if (const char* value = current.GetValue(FSecao.c_str(), FParametro.c_str(), nullptr)) {
      result = value;  // another process added it meanwhile
      return false;
    }
    current.SetValue(FSecao.c_str(), FParametro.c_str(), FDefault.c_str());
    return true;
  }));
  return result;
}

void GravaParametroIni(const std::string& FSecao, const std::string& FParametro,
                       const std::string& FValor) {
  std::lock_guard<std::mutex> lock(IniMutex());
  static_cast<void>(ChangeIni(CaminhoConfigIni(), [&](CSimpleIniA& ini) {  // only when it exists
    ini.SetValue(FSecao.c_str(), FParametro.c_str(), FValor.c_str());
    return true;
  }));
}

void ExcluiChaveIni(const std::string& FSecao, const std::string& FParametro) {
  std::lock_guard<std::mutex> lock(IniMutex());
  static_cast<void>(ChangeIni(CaminhoConfigIni(), [&](CSimpleIniA& ini) {  // only when it exists
    return ini.Delete(FSecao.c_str(), FParametro.c_str());
  }));
}

bool CriaConfigIniSeAusente(const std::string& content) {
  std::string path = CaminhoConfigIni();
  std::lock_guard<std::mutex> lock(IniMutex());
  if (fs::exists(path)) return false;
  WriterLock writers(path);
  if (fs::exists(path)) return false;
  WriteFileAtomically(path, content);
  return true;
}

}  // namespace velkor
