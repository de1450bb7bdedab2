/*
 * Works out the folders the program uses, most of them below the running executable's folder.
 * Identity, reached through Id, holds the overrides set by DefinePastaExec and
 * DefineNomeExecutavel, plus the folder and name read once from /proc/self/exe, and its mutex
 * guards every access. User folders come from HOME or the password database and from
 * ~/.config/user-dirs.dirs, falling back to INI values and then to folders below the executable's
 * folder.
 */
#include "common/folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "common/config_ini.h"
#include "common/log.h"
#include "common/utf8.h"

namespace velkor {
namespace fs = std::filesystem;
namespace {

// A non-empty override wins over the loaded value, and an empty execDir means nothing has been
// loaded yet.
struct Identity {
  std::mutex mutex;
  std::string execDirOverride;
  std::string nameOverride;
  std::string execDir;  // cached from /proc/self/exe
  std::string name;
};

Identity& Id() {
  // A function-local static is built on first use, with initialisation that is safe across
  // threads.
  static Identity id;
  return id;
}

std::string RunningExecutablePath() {
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : p.string();
}

// The caller must hold id.mutex. If /proc/self/exe cannot be read, the folder is the current one
// and the name is "VelkorServiceRDW". stem drops the extension, so "/opt/v/Zemor.exe" gives the
// name "Zemor".
void LoadIdentityLocked(Identity& id) {
  if (!id.execDir.empty()) return;
  std::string exe = RunningExecutablePath();
  fs::path p(exe.empty() ? fs::current_path() / "VelkorServiceRDW" : fs::path(exe));
  id.execDir = WithDelim(p.parent_path().string());
  id.name = p.stem().string();
}

// GetSpecialFolderPath answers only these two ids, and any other id gives an empty text.
constexpr int kFolderProfile = 40;
constexpr int kFolderDocuments = 5;

std::string HomeFolder() {
  // HOME wins over the password entry, but an empty HOME is ignored.
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return {};
}

// Reads XDG_<KEY>_DIR from ~/.config/user-dirs.dirs ("$HOME/Documentos").
std::string XdgUserDir(const std::string& key) {
  std::string home = HomeFolder();
  if (home.empty()) return {};
  std::ifstream in(home + "/.config/user-dirs.dirs");
  std::string line, prefix = "XDG_" + key + "_DIR=";
  while (std::getline(in, line)) {
    // Only a line that starts with the prefix matches, so a commented line does not, and the first
    // match wins.
    if (line.rfind(prefix, 0) != 0) continue;
    std::string value = line.substr(prefix.size());
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    // Only a leading $HOME is expanded: "$HOME/Documentos" with home /home/u gives
    // "/home/u/Documentos".
    if (value.rfind("$HOME", 0) == 0) value = home + value.substr(5);
    while (value.size() > 1 && value.back() == '/') value.pop_back();
    return value;
  }
  return {};
}

std::string IniFolder(const char* key) {
  std::string v = ParametroIni("EXECUCAO", key, "", true);
  // An unset value stays empty; otherwise it gets a trailing "/".
  return v.empty() ? v : WithDelim(v);
}

}  // namespace

std::string WithDelim(const std::string& folder) {
  // An empty folder gives "/".
  if (!folder.empty() && folder.back() == '/') return folder;
  return folder + "/";
}

std::string PastaExec() {
  Identity& id = Id();
  std::lock_guard<std::mutex> lock(id.mutex);
  if (!id.execDirOverride.empty()) return id.execDirOverride;
  // The variable is read on every call and never cached. A relative value is resolved against the
  // current folder and normalised.
  if (const char* env = std::getenv("VELKOR_EXEC_DIR"); env && *env)
    return WithDelim(fs::absolute(env).lexically_normal().string());
  LoadIdentityLocked(id);
  return id.execDir;
}

void DefinePastaExec(const std::string& folder) {
  Identity& id = Id();
  std::lock_guard<std::mutex> lock(id.mutex);
  // An empty folder clears the override, and PastaExec falls back to the variable or the
  // executable.
  id.execDirOverride =
      folder.empty() ? std::string() : WithDelim(fs::absolute(folder).lexically_normal().string());
}

std::string NomeExecutavel() {
  Identity& id = Id();
  std::lock_guard<std::mutex> lock(id.mutex);
  if (!id.nameOverride.empty()) return id.nameOverride;
  LoadIdentityLocked(id);
  return id.name;
}

void DefineNomeExecutavel(const std::string& name) {
  Identity& id = Id();
  std::lock_guard<std::mutex> lock(id.mutex);
  id.nameOverride = name;
}

// These are built from PastaExec on every call, so they follow any override.
std::string PastaExecArquivos() { return PastaExec() + "Arquivos/"; }
std::string PastaExecTemp() { return PastaExec() + "Temp/"; }
std::string PastaExecTempDownload() { return PastaExec() + "Temp/Download/"; }

std::string TempDir() {
  std::string path = PastaExecTemp();
  std::error_code ec;
  fs::create_directories(path, ec);
  // A failure is only logged, and the path is returned anyway.
  if (ec || !fs::is_directory(path, ec))
    AdicionaLog("-Não foi possível criar o diretório temporário. (" + path + ");");
  return path;
}

std::string DiscoRaiz() { return "/"; }

std::string PastaBase() {
  fs::path exec(PastaExec());
  // "/opt/x/bin/" gives "/opt/x/bin/..", which normalises to "/opt/x/", so the result is
  // "/opt/x/Base/".
  fs::path parent = (exec / "..").lexically_normal();
  return WithDelim(parent.string()) + "Base/";
}

std::string PastaCertificadosInstalados() {
  const std::string padrao = PastaExec() + "Certificados/";
  const std::string pasta = Trim(ParametroIni("INSTALACAO", "NFeCertificados", padrao, false));
  // A blank value falls back to the folder below the executable's.
  return pasta.empty() ? padrao : WithDelim(pasta);
}

std::string GetSpecialFolderPath(int folderId) {
  if (folderId == kFolderProfile) return HomeFolder();
  if (folderId == kFolderDocuments) {
    std::string xdg = XdgUserDir("DOCUMENTS");
    if (!xdg.empty()) return xdg;
    std::string home = HomeFolder();
    return home.empty() ? home : home + "/Documents";
  }
  return {};
}

std::string PastaUsuario() {
  std::string profile = GetSpecialFolderPath(kFolderProfile);
  if (!profile.empty()) return WithDelim(profile);
  return IniFolder("PastaUsuario");
}

std::string PastaUsuarioDocumentos() {
  std::string docs = GetSpecialFolderPath(kFolderDocuments);
  // A result of "?" is treated as no folder.
  if (docs == "?") docs.clear();
  std::string result = docs.empty() ? IniFolder("PastaUsuarioDocumentos") : WithDelim(docs);
  return result.empty() ? PastaExecArquivos() : result;
}

std::string PastaUsuarioDownloads() {
  std::string result;
  // An executable whose name starts with "VelkorSvc" skips the home folder and takes only the INI
  // value.
  if (NomeExecutavel().rfind("VelkorSvc", 0) != 0) {
    std::string profile = GetSpecialFolderPath(kFolderProfile);
    if (!profile.empty()) {
      std::string xdg = XdgUserDir("DOWNLOAD");
      result = xdg.empty() ? WithDelim(profile) + "Downloads/" : WithDelim(xdg);
    } else {
      result = IniFolder("PastaUsuarioDownloads");
    }
  } else {
    result = IniFolder("PastaUsuarioDownloads");
  }
  // With nothing found, downloads go to Temp/Download below the executable's folder.
  return result.empty() ? PastaExecTempDownload() : result;
}

}  // namespace velkor
