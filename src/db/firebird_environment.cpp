#include "db/firebird_environment.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include "common/durable_file.h"
#include "common/folders.h"
#include "common/unique_fd.h"

namespace velkor {
namespace fs = std::filesystem;
namespace {

const char* kSystemRoots[] = {"/usr/lib/x86_64-linux-gnu/firebird/3.0", "/opt/firebird"};
constexpr mode_t kModoRaiz = 0755;
constexpr mode_t kModoArquivo = 0644;

std::string UserName(uid_t uid) {
  const passwd* entry = ::getpwuid(uid);
  return entry ? entry->pw_name : "uid " + std::to_string(uid);
}

[[noreturn]] void Recusa(const std::string& root, const std::string& problem) {
  throw std::runtime_error("unsafe Firebird root " + root + ": " + problem +
                           "; remove it (rm -rf " + root + ") and start again: it must be a " +
                           "folder owned by " + UserName(::geteuid()) +
                           " that only its owner can write");
}

[[noreturn]] void Falha(const std::string& what, const std::string& path) {
  throw std::runtime_error("Firebird root: " + what + " " + path + ": " + std::strerror(errno));
}

std::string Modo(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", unsigned(mode & 07777));
  return text;
}

// What makes a folder unsafe as the engine's root; empty when it is safe.
std::string ProblemaDaPasta(const struct stat& st) {
  if (S_ISLNK(st.st_mode)) return "it is a symbolic link";
  if (!S_ISDIR(st.st_mode)) return "it is not a folder";
  if (st.st_uid != ::geteuid())
    return "it belongs to " + UserName(st.st_uid) + ", not to " + UserName(::geteuid());
  if (st.st_mode & (S_IWGRP | S_IWOTH))
    return "group or others may write it (mode " + Modo(st.st_mode) + ")";
  return {};
}

// Creates the folder when missing and opens it, refusing anything but a safe folder. The
// open descriptor is checked again, so the folder cannot be swapped between check and use.
UniqueFd AbreRaiz(const std::string& root) {
  std::string path = root.size() > 1 && root.back() == '/' ? root.substr(0, root.size() - 1) : root;
  if (::mkdir(path.c_str(), kModoRaiz) != 0 && errno != EEXIST) Falha("cannot create", path);
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) Falha("cannot read", path);
  if (std::string problem = ProblemaDaPasta(st); !problem.empty()) Recusa(path, problem);
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat opened {};
  if (!fd || ::fstat(fd.get(), &opened) != 0) Falha("cannot open", path);
  if (opened.st_dev != st.st_dev || opened.st_ino != st.st_ino)
    Recusa(path, "it was replaced while being checked");
  return fd;
}

// A name for a link being made beside its final name; a leftover of a process that
// died with the same pid is removed first (the folder is ours alone).
std::string NomeTemporario(int folder, const std::string& name) {
  std::string temp = "." + name + "." + std::to_string(::getpid());
  ::unlinkat(folder, temp.c_str(), 0);
  return temp;
}

void Renomeia(int folder, const std::string& from, const std::string& to) {
  if (::renameat(folder, from.c_str(), folder, to.c_str()) != 0) {
    ::unlinkat(folder, from.c_str(), 0);
    Falha("cannot replace", to);
  }
}

// Writes the file durably beside and renames it over the old one, so that a process starting
// at the same time never reads a half-written file. Never follows a link.
void EscreveArquivo(int folder, const std::string& name, const std::string& content) {
  WriteFileDurably(folder, name, name, content, {.mode = kModoArquivo});
}

std::string LeArquivo(const fs::path& path) {
  std::ostringstream text;
  text << std::ifstream(path, std::ios::binary).rdbuf();
  return text.str();
}

// Whether the name holds a regular file with exactly this content.
bool ConteudoIgual(int folder, const std::string& name, const std::string& content) {
  UniqueFd in(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (!in || ::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (std::size_t(st.st_size) != content.size()) return false;
  std::string held(content.size(), '\0');
  return ::pread(in.get(), held.data(), held.size(), 0) == ssize_t(held.size()) && held == content;
}

void EscreveSeDiferente(int folder, const std::string& name, const std::string& content) {
  if (!ConteudoIgual(folder, name, content)) EscreveArquivo(folder, name, content);
}

void LigaA(int folder, const std::string& name, const std::string& target) {
  char held[4096];
  ssize_t n = ::readlinkat(folder, name.c_str(), held, sizeof held);
  if (n >= 0 && std::string(held, std::size_t(n)) == target) return;
  std::string temp = NomeTemporario(folder, name);
  if (::symlinkat(target.c_str(), folder, temp.c_str()) != 0) Falha("cannot link", temp);
  Renomeia(folder, temp, name);
}

// The engine loads the character-set module only from a real file below its root (a link
// to it is refused with "CHARACTER SET ... is not installed"), so that folder is copied.
void CopiaPasta(int root, const std::string& name, const fs::path& from) {
  if (::mkdirat(root, name.c_str(), kModoRaiz) != 0 && errno != EEXIST) Falha("cannot create", name);
  UniqueFd folder(::openat(root, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder) Falha("cannot open", name);
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(from, ec))
    if (entry.is_regular_file(ec))
      EscreveSeDiferente(folder.get(), entry.path().filename().string(), LeArquivo(entry.path()));
}

std::string ConfiguracaoDoMotor(const std::string& system) {
  return LeArquivo(fs::path(system) / "firebird.conf") +
         "\n# Several programs share the database files.\nServerMode = SuperClassic\n";
}

}  // namespace

std::string RaizFirebirdDoSistema() {
  for (const char* root : kSystemRoots)
    if (fs::exists(fs::path(root) / "plugins")) return root;
  return {};
}

std::string PastaRaizFirebird() { return PastaExec() + ".firebird/"; }

void PreparaRaizFirebird(const std::string& root, const std::string& system) {
  UniqueFd folder = AbreRaiz(root);
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(system, ec)) {
    std::string name = entry.path().filename().string();
    if (name == "firebird.conf") continue;
    if (name == "intl")
      CopiaPasta(folder.get(), name, entry.path());
    else
      LigaA(folder.get(), name, entry.path().string());
  }
  EscreveSeDiferente(folder.get(), "firebird.conf", ConfiguracaoDoMotor(system));
}

std::string PreparaAmbienteFirebird() {
  static std::mutex mutex;
  static std::string root;
  static bool prepared = false;
  std::lock_guard<std::mutex> lock(mutex);
  if (prepared) return root;
  if (const char* set = std::getenv("FIREBIRD"); set && *set) {
    root = set;
  } else if (std::string system = RaizFirebirdDoSistema(); !system.empty()) {
    std::string folder = PastaRaizFirebird();
    PreparaRaizFirebird(folder, system);
    root = folder.substr(0, folder.size() - 1);
    ::setenv("FIREBIRD", root.c_str(), 1);
  }
  prepared = true;
  return root;
}

}  // namespace velkor
