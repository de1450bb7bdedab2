/*
 * Gives each test a unique folder from mkdtemp, removed with its contents at destruction, and a
 * TempInstallation pointing the exec folder and executable name there; also whole-file reads and
 * writes, stopping of child processes and shell runs.
 */
#include "support/temp_dir.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "common/folders.h"

namespace velkor::testing {
namespace fs = std::filesystem;

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "velkor-test-XXXXXX").string();
  // mkdtemp fills in the XXXXXX within pattern's own buffer, so pattern becomes the name of the
  // created folder.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern + "/";
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of a destructor.
  fs::remove_all(path_, ec);
}

TempInstallation::TempInstallation() {
  fs::create_directories(ExecDir());
  DefinePastaExec(ExecDir());
  DefineNomeExecutavel("VelkorServiceRDW");
}

TempInstallation::~TempInstallation() {
  DefinePastaExec("");
  DefineNomeExecutavel("");
}

void TempInstallation::WriteConfigIni(const std::string& content) const {
  WriteFileBytes(ExecDir() + "Config.ini", content);
}

// Read into a string sized from the start: a test server compares whole volumes with it.
std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes;
  std::error_code ec;
  const auto tamanho = fs::file_size(path, ec);
  if (!ec) bytes.reserve(tamanho);
  char pedaco[1 << 16];
  // The final partial block fails the read yet still leaves gcount bytes, so the loop appends it
  // too.
  while (in.read(pedaco, sizeof pedaco) || in.gcount() > 0)
    bytes.append(pedaco, static_cast<std::size_t>(in.gcount()));
  return bytes;
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

void StopChild(int pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  int status = 0;
  // Up to 50 polls 100 ms apart give the child about 5 s to exit after SIGTERM.
  for (int i = 0; i < 50 && ::waitpid(pid, &status, WNOHANG) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  if (::waitpid(pid, &status, WNOHANG) == 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
}

int RunShell(const std::string& command) {
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace velkor::testing
