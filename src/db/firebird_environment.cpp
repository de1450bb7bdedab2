#include "db/firebird_environment.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

namespace velkor {
namespace fs = std::filesystem;
namespace {

const char* kSystemRoots[] = {"/usr/lib/x86_64-linux-gnu/firebird/3.0", "/opt/firebird"};

std::string SystemRoot() {
  for (const char* root : kSystemRoots)
    if (fs::exists(fs::path(root) / "plugins")) return root;
  return {};
}

// The engine loads the character-set module only from a real file below its root (a link
// to it is refused with "CHARACTER SET ... is not installed"), so that folder is copied.
void CopyFolder(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::create_directories(to, ec);
  for (const auto& entry : fs::directory_iterator(from, ec)) {
    fs::path target = to / entry.path().filename();
    if (fs::exists(target, ec) && fs::file_size(target, ec) == fs::file_size(entry.path(), ec))
      continue;
    fs::path temp = target.string() + "." + std::to_string(::getpid());
    fs::copy_file(entry.path(), temp, fs::copy_options::overwrite_existing, ec);
    fs::rename(temp, target, ec);
  }
}

std::string BuildRoot(const std::string& system) {
  fs::path root = fs::temp_directory_path() / ("velkor-firebird-" + std::to_string(::getuid()));
  std::error_code ec;
  fs::create_directories(root, ec);
  fs::permissions(root, fs::perms::owner_all, ec);
  for (const auto& entry : fs::directory_iterator(system, ec)) {
    std::string name = entry.path().filename().string();
    if (name == "firebird.conf") continue;
    if (name == "intl") {
      CopyFolder(entry.path(), root / name);
      continue;
    }
    fs::path link = root / name;
    if (!fs::exists(fs::symlink_status(link))) fs::create_symlink(entry.path(), link, ec);
  }
  std::ostringstream conf;
  conf << std::ifstream(fs::path(system) / "firebird.conf").rdbuf();
  conf << "\n# Several programs share the database files.\nServerMode = SuperClassic\n";
  // Written beside and renamed, so that a process starting at the same time never reads a
  // half-written file.
  fs::path temp = root / ("firebird.conf." + std::to_string(::getpid()));
  std::ofstream(temp) << conf.str();
  fs::rename(temp, root / "firebird.conf", ec);
  return root.string();
}

}  // namespace

std::string PreparaAmbienteFirebird() {
  static std::once_flag once;
  static std::string root;
  std::call_once(once, [] {
    if (const char* set = std::getenv("FIREBIRD"); set && *set) {
      root = set;
      return;
    }
    std::string system = SystemRoot();
    if (system.empty()) return;
    root = BuildRoot(system);
    ::setenv("FIREBIRD", root.c_str(), 1);
  });
  return root;
}

}  // namespace velkor
