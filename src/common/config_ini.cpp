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

#include "common/durable_file.h"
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

// The mode and owner of the file it replaces; a new one stays private (0600), as it may hold
// passwords, and belongs to the owner of its folder.
void WriteIniFile(const std::string& path, const std::string& content) {
  WriteFileDurably(path, content, {.mode = 0600, .exactMode = true, .keepsReplaced = true});
}

void SaveIni(const std::string& path, CSimpleIniA& ini) {
  std::string content;
  if (ini.Save(content) < 0) throw std::runtime_error("Não foi possível gravar " + path);
  WriteIniFile(path, content);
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
  WriteIniFile(path, content);
  return true;
}

}  // namespace velkor
