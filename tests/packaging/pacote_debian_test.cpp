// The Debian package as scripts/package builds it, made from this build's executable and
// unpacked into a temporary root: its control data, its files, and its executable run there.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/run_program.h"
#include "support/temp_dir.h"

namespace velkor {
namespace {
namespace fs = std::filesystem;

constexpr const char* kDpkgDeb = "/usr/bin/dpkg-deb";
constexpr const char* kPastaExec = "opt/velkor/Exec/";

struct Saida {
  bool ok = false;
  std::string texto;  // standard output and error together
  std::string como;   // how it ended
};

Saida Executa(const std::string& program, const std::vector<std::string>& arguments) {
  ProgramCall call;
  call.program = program;
  call.arguments = arguments;
  // As under ctest: the embedded engine's process-wide caches are no leak of ours.
  call.environment = {{"ASAN_OPTIONS", "detect_leaks=0"}};
  call.captureStdout = true;
  call.captureStderr = true;
  call.stderrLimit = 1024 * 1024;
  ProgramOutcome outcome = RunProgram(call);
  return {outcome.Succeeded(), outcome.stderrText, outcome.Describe()};
}

std::string SemBrancos(const std::string& text) {
  const char* blanks = " \t\r\n";
  std::size_t begin = text.find_first_not_of(blanks);
  if (begin == std::string::npos) return {};
  return text.substr(begin, text.find_last_not_of(blanks) - begin + 1);
}

// The package names of a Depends field: versions and alternatives' bars left out.
std::set<std::string> PacotesDe(const std::string& depends) {
  std::set<std::string> names;
  std::string item;
  std::istringstream in(depends);
  while (std::getline(in, item, ',')) {
    std::istringstream alternatives(item);
    std::string alternative;
    while (std::getline(alternatives, alternative, '|')) {
      std::string name = SemBrancos(alternative);
      names.insert(name.substr(0, name.find_first_of(" (")));
    }
  }
  return names;
}

// The installed package that holds the file, as `dpkg -S` names it.
std::string PacoteQueContem(const std::string& file) {
  Saida saida = Executa("/usr/bin/dpkg", {"-S", file});
  EXPECT_TRUE(saida.ok) << "dpkg -S " << file << ": " << saida.como << " " << saida.texto;
  return saida.texto.substr(0, saida.texto.find(':'));
}

class PacoteDebianTest : public ::testing::Test {
 protected:
  // Packaging strips and compresses the whole executable: done once for every case.
  static void SetUpTestSuite() {
    if (!fs::exists(kDpkgDeb)) return;
    pasta_ = std::make_unique<testing::TempDir>();
    Saida feito =
        Executa(std::string(VELKOR_SOURCE_DIR) + "/scripts/package",
                {"--exe", VELKOR_EXECUTABLE, "--out", *pasta_ / "out", "--no-lintian", "--fast"});
    ASSERT_TRUE(feito.ok) << "scripts/package: " << feito.como << "\n" << feito.texto;
    for (const auto& entry : fs::directory_iterator(*pasta_ / "out"))
      if (entry.path().extension() == ".deb") pacote_ = entry.path().string();
    Saida extraido = Executa(kDpkgDeb, {"-x", pacote_, *pasta_ / "root"});
    ASSERT_TRUE(extraido.ok) << "dpkg-deb -x " << pacote_ << ": " << extraido.texto;
  }

  static void TearDownTestSuite() { pasta_.reset(); }

  void SetUp() override {
    if (!fs::exists(kDpkgDeb))
      GTEST_SKIP() << kDpkgDeb << " is missing: no Debian package to check";
    ASSERT_TRUE(fs::is_regular_file(pacote_)) << "the package was not built";
  }

  static std::string Raiz() { return *pasta_ / "root/"; }
  static std::string Executavel() { return Raiz() + kPastaExec + "VelkorServiceRDW"; }

  static std::string Campo(const std::string& name) {
    Saida saida = Executa(kDpkgDeb, {"-f", pacote_, name});
    EXPECT_TRUE(saida.ok) << "dpkg-deb -f " << name << ": " << saida.texto;
    return SemBrancos(saida.texto);
  }

  static std::unique_ptr<testing::TempDir> pasta_;
  static std::string pacote_;
};

std::unique_ptr<testing::TempDir> PacoteDebianTest::pasta_;
std::string PacoteDebianTest::pacote_;

TEST_F(PacoteDebianTest, DependsOnWhatTheHostLoadsAndRunsButNotOnSystemd) {
  const std::set<std::string> depends = PacotesDe(Campo("Depends"));
  struct Caso {
    const char* what;
    std::string package;
    bool wanted;
  };
  const std::vector<Caso> casos = {
      {"the embedded engine (libEngine12.so)", PacoteQueContem("libEngine12.so"), true},
      {"gbak, for the backups", PacoteQueContem(fs::canonical("/usr/bin/gbak").string()), true},
      {"the Firebird client library it links", PacoteQueContem("libfbclient.so.2"), true},
      {"zip, the archiver", "zip", true},
      {"adduser, for the system user", "adduser", true},
      {"systemd, optional: the host runs without it", "systemd", false},
  };
  for (const Caso& caso : casos)
    EXPECT_EQ(depends.count(caso.package) == 1, caso.wanted)
        << caso.what << ": " << caso.package << " in Depends: " << Campo("Depends");
}

TEST_F(PacoteDebianTest, LaysTheSuiteOutUnderOptWithItsDocsAndConffile) {
  struct Caso {
    std::string path;
    fs::file_type type;
  };
  const std::vector<Caso> casos = {
      {std::string(kPastaExec) + "VelkorServiceRDW", fs::file_type::regular},
      {std::string(kPastaExec) + "Config.ini", fs::file_type::regular},
      {"usr/bin/velkor-service", fs::file_type::symlink},
      {"usr/share/doc/velkor-service/copyright", fs::file_type::regular},
      {"usr/share/doc/velkor-service/changelog.gz", fs::file_type::regular},
  };
  for (const Caso& caso : casos)
    EXPECT_EQ(fs::symlink_status(Raiz() + caso.path).type(), caso.type) << caso.path;
  EXPECT_EQ(fs::read_symlink(Raiz() + "usr/bin/velkor-service"),
            "/opt/velkor/Exec/VelkorServiceRDW");
  EXPECT_NE(fs::status(Executavel()).permissions() & fs::perms::others_exec, fs::perms::none);

  Saida conffiles = Executa(kDpkgDeb, {"--info", pacote_, "conffiles"});
  EXPECT_EQ(conffiles.texto, "/opt/velkor/Exec/Config.ini\n") << conffiles.como;
}

TEST_F(PacoteDebianTest, UnpackedExecutableTellsThePackagesVersion) {
  Saida saida = Executa(Executavel(), {"--version"});
  ASSERT_TRUE(saida.ok) << saida.como << " " << saida.texto;
  EXPECT_EQ(saida.texto, "VelkorServiceRDW " + Campo("Version") + "\n");
}

// The shipped Config.ini leaves the databases beside Exec: an installation made in the
// unpacked root opens there, wherever the root is.
TEST_F(PacoteDebianTest, UnpackedExecutableCreatesAndOpensItsInstallationThere) {
  const std::string execDir = Raiz() + kPastaExec;
  Saida init = Executa(Executavel(), {"init", "--exec-dir", execDir});
  ASSERT_TRUE(init.ok) << init.como << " " << init.texto;
  for (const char* base : {"DADOS.FDB", "XML.FDB", "ONE.FDB"}) {
    const std::string path = Raiz() + "opt/velkor/Base/" + base;
    EXPECT_NE(init.texto.find("created  " + path + "\n"), std::string::npos) << init.texto;
    EXPECT_TRUE(fs::is_regular_file(path)) << path;
  }
  Saida queue = Executa(Executavel(), {"queue", "--exec-dir", execDir});
  EXPECT_TRUE(queue.ok) << "queue on the unpacked installation: " << queue.como << " "
                        << queue.texto;
}

}  // namespace
}  // namespace velkor
