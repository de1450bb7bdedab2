#pragma once
// A fresh temporary folder per test, removed afterwards, and an installation laid out in it:
// <root>/Exec/ is PastaExec (so PastaBase is <root>/Base/).

#include <string>

namespace velkor::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path_; }  // ends with '/'
  std::string operator/(const std::string& name) const { return path_ + name; }

 private:
  std::string path_;
};

// Points PastaExec at <temp>/Exec/ and the executable name at "VelkorServiceRDW" for the
// test's lifetime; restores both afterwards.
class TempInstallation {
 public:
  TempInstallation();
  ~TempInstallation();

  const std::string& Root() const { return root_.Path(); }
  std::string ExecDir() const { return root_.Path() + "Exec/"; }
  std::string BaseDir() const { return root_.Path() + "Base/"; }

  // Writes <ExecDir>Config.ini with the content.
  void WriteConfigIni(const std::string& content) const;

 private:
  TempDir root_;
};

std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);

// Ends a child process of the test: SIGTERM, up to 5 s to exit, then SIGKILL.
void StopChild(int pid);

// Runs a shell command (test set-up only), returns its exit status.
int RunShell(const std::string& command);

}  // namespace velkor::testing
