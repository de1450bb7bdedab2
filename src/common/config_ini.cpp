#include "common/config_ini.h"

// Texts are converted by us (file bytes to UTF-8), so the library needs no converter.
#define SI_NO_CONVERSION
#include <SimpleIni.h>
#include <unistd.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include "common/folders.h"
#include "common/log.h"
#include "common/utf8.h"

namespace velkor {
namespace fs = std::filesystem;
namespace {

// Services read and extend the file from several threads: one writer at a time, and a
// reader never sees a half-written file (writes go to a temporary file, then rename).
std::mutex& IniMutex() {
  static std::mutex m;
  return m;
}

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

void WriteFileAtomically(const std::string& path, const std::string& content) {
  std::string temp = path + ".tmp" + std::to_string(::getpid());
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << content;
    out.flush();
    if (!out) {
      std::error_code ec;
      fs::remove(temp, ec);
      throw std::runtime_error("Não foi possível gravar " + path);
    }
  }
  std::error_code ec;
  fs::rename(temp, path, ec);
  if (ec) {
    fs::remove(temp, ec);
    throw std::runtime_error("Não foi possível gravar " + path);
  }
}

void SaveIni(const std::string& path, CSimpleIniA& ini) {
  std::string content;
  if (ini.Save(content) < 0) throw std::runtime_error("Não foi possível gravar " + path);
  WriteFileAtomically(path, content);
}

void WriteKeyLocked(const std::string& path, const std::string& section, const std::string& key,
                    const std::string& value) {
  CSimpleIniA ini;
  LoadIni(path, ini);
  ini.SetValue(section.c_str(), key.c_str(), value.c_str());
  SaveIni(path, ini);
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
  if (FCriar) WriteKeyLocked(path, FSecao, FParametro, FDefault);
  return FDefault;
}

void GravaParametroIni(const std::string& FSecao, const std::string& FParametro,
                       const std::string& FValor) {
  std::string path = CaminhoConfigIni();
  std::lock_guard<std::mutex> lock(IniMutex());
  if (!fs::exists(path)) return;
  WriteKeyLocked(path, FSecao, FParametro, FValor);
}

void ExcluiChaveIni(const std::string& FSecao, const std::string& FParametro) {
  std::string path = CaminhoConfigIni();
  std::lock_guard<std::mutex> lock(IniMutex());
  if (!fs::exists(path)) return;
  CSimpleIniA ini;
  LoadIni(path, ini);
  ini.Delete(FSecao.c_str(), FParametro.c_str());
  SaveIni(path, ini);
}

bool CriaConfigIniSeAusente(const std::string& content) {
  std::string path = CaminhoConfigIni();
  std::lock_guard<std::mutex> lock(IniMutex());
  if (fs::exists(path)) return false;
  WriteFileAtomically(path, content);
  return true;
}

}  // namespace velkor
