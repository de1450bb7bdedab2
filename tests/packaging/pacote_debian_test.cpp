// The Debian package as scripts/package builds it, made from this build's executable and
// unpacked into a temporary root: its control data, its files, and its executable run there.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/run_program.h"
#include "support/build_cache.h"
#include "support/temp_dir.h"

namespace velkor {
namespace {
namespace fs = std::filesystem;

constexpr const char* kDpkgDeb = "/usr/bin/dpkg-deb";
constexpr const char* kPastaExec = "opt/velkor/Exec/";
constexpr const char* kExecutavel = "opt/velkor/bin/VelkorServiceRDW";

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

// What the package is made of besides the test program: the executable, the script and
// packaging/.
std::string EntradasDoPacote() {
  std::string source = VELKOR_SOURCE_DIR;
  std::vector<std::string> paths = {VELKOR_EXECUTABLE, source + "/scripts/package",
                                    source + "/CMakeLists.txt"};
  for (const auto& entry : fs::recursive_directory_iterator(source + "/packaging"))
    paths.push_back(entry.path().string());
  std::sort(paths.begin(), paths.end());
  return testing::FilesKey(paths);
}

bool EmpacotaEm(const std::string& out) {
  Saida feito = Executa(std::string(VELKOR_SOURCE_DIR) + "/scripts/package",
                        {"--exe", VELKOR_EXECUTABLE, "--out", out, "--no-lintian", "--fast"});
  EXPECT_TRUE(feito.ok) << "scripts/package: " << feito.como << "\n" << feito.texto;
  return feito.ok;
}

class PacoteDebianTest : public ::testing::Test {
 protected:
  // Packaging strips and compresses the whole executable: done once per build for every
  // case (the runs of the suite share the package through the build's cache), and unpacked
  // anew for each.
  static void SetUpTestSuite() {
    if (!fs::exists(kDpkgDeb)) return;
    pasta_ = std::make_unique<testing::TempDir>();
    std::string feito = testing::SharedPerBuild("package", EntradasDoPacote(), EmpacotaEm);
    if (feito.empty()) {
      feito = *pasta_ / "out/";
      if (!EmpacotaEm(feito)) return;
    }
    for (const auto& entry : fs::directory_iterator(feito))
      if (entry.path().extension() == ".deb") pacote_ = entry.path().string();
    ASSERT_FALSE(pacote_.empty()) << "scripts/package made no package";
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
  static std::string Executavel() { return Raiz() + kExecutavel; }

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
      {"libcurl, loaded at its first use",
       PacoteQueContem(fs::canonical("/usr/lib/x86_64-linux-gnu/libcurl.so.4").string()), true},
      {"the Firebird client library, loaded at its first use",
       PacoteQueContem(fs::canonical("/usr/lib/x86_64-linux-gnu/libfbclient.so.2").string()), true},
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
      {kExecutavel, fs::file_type::regular},
      {std::string(kPastaExec) + "Config.ini", fs::file_type::regular},
      {std::string(kPastaExec) + "VelkorServiceRDW", fs::file_type::not_found},
      {"opt/velkor/keys", fs::file_type::directory},
      {"usr/bin/velkor-service", fs::file_type::regular},
      {"usr/share/doc/velkor-service/copyright", fs::file_type::regular},
      {"usr/share/doc/velkor-service/changelog.gz", fs::file_type::regular},
  };
  for (const Caso& caso : casos)
    EXPECT_EQ(fs::symlink_status(Raiz() + caso.path).type(), caso.type) << caso.path;
  EXPECT_NE(fs::status(Executavel()).permissions() & fs::perms::others_exec, fs::perms::none);

  // The public keys of signed updates are those of packaging/keys, none when there are none.
  std::set<std::string> fonte, empacotadas;
  std::error_code ec;
  for (const auto& entry :
       fs::directory_iterator(std::string(VELKOR_SOURCE_DIR) + "/packaging/keys", ec))
    if (entry.path().extension() == ".pub") fonte.insert(entry.path().filename().string());
  for (const auto& entry : fs::directory_iterator(Raiz() + "opt/velkor/keys"))
    empacotadas.insert(entry.path().filename().string());
  EXPECT_EQ(empacotadas, fonte);

  Saida conffiles = Executa(kDpkgDeb, {"--info", pacote_, "conffiles"});
  EXPECT_EQ(conffiles.texto, "/opt/velkor/Exec/Config.ini\n") << conffiles.como;
}

// `dpkg-deb -c` lines: "drwxr-xr-x root/root 0 2026-12-14 05:00 ./opt/velkor/bin/".
struct Entrada {
  std::string modo, dono, caminho;
};

std::vector<Entrada> ListaDoPacote(const std::string& pacote) {
  Saida saida = Executa(kDpkgDeb, {"-c", pacote});
  EXPECT_TRUE(saida.ok) << "dpkg-deb -c: " << saida.texto;
  std::vector<Entrada> entradas;
  std::istringstream linhas(saida.texto);
  for (std::string linha; std::getline(linhas, linha);) {
    std::istringstream campos(linha);
    Entrada entrada;
    std::string tamanho, dia, hora;
    campos >> entrada.modo >> entrada.dono >> tamanho >> dia >> hora >> entrada.caminho;
    if (entrada.caminho.starts_with("./")) entrada.caminho.erase(0, 1);
    entradas.push_back(entrada);
  }
  return entradas;
}

// What root runs from the package (the maintainer scripts' executable, velkor-service's)
// lies in a folder of root's that postinst never gives to velkor, and nothing in the folders
// velkor gets can be run.
TEST_F(PacoteDebianTest, NothingRootRunsLiesWhereTheServiceUserWrites) {
  const std::vector<Entrada> entradas = ListaDoPacote(pacote_);
  ASSERT_FALSE(entradas.empty());
  std::map<std::string, Entrada> porCaminho;
  for (const Entrada& entrada : entradas) {
    EXPECT_EQ(entrada.dono, "root/root") << entrada.caminho;
    porCaminho[entrada.caminho] = entrada;
    const bool daVelkor = entrada.caminho.starts_with("/opt/velkor/Exec/") ||
                          entrada.caminho.starts_with("/opt/velkor/Base/");
    if (daVelkor && entrada.modo.front() == '-') {
      EXPECT_EQ(entrada.modo.find('x'), std::string::npos) << "runnable: " << entrada.caminho;
    }
  }
  for (const char* pasta : {"/opt/", "/opt/velkor/", "/opt/velkor/bin/", "/opt/velkor/keys/"})
    EXPECT_EQ(porCaminho[pasta].modo, "drwxr-xr-x") << pasta;
  EXPECT_EQ(porCaminho["/opt/velkor/bin/VelkorServiceRDW"].modo, "-rwxr-xr-x");

  testing::TempDir controle;
  ASSERT_TRUE(Executa(kDpkgDeb, {"-e", pacote_, controle.Path() + "DEBIAN"}).ok);
  for (const char* script : {"postinst", "prerm"}) {
    const std::string texto = testing::ReadFileBytes(controle.Path() + "DEBIAN/" + script);
    EXPECT_NE(texto.find("\nEXE=/opt/velkor/bin/VelkorServiceRDW\n"), std::string::npos) << script;
    EXPECT_EQ(texto.find("\nEXE=", texto.find("\nEXE=") + 1), std::string::npos) << script;
  }
  const std::string wrapper = testing::ReadFileBytes(Raiz() + "usr/bin/velkor-service");
  EXPECT_NE(wrapper.find("\nexec /opt/velkor/bin/VelkorServiceRDW \"$@\"\n"), std::string::npos)
      << wrapper;
  EXPECT_NE(wrapper.find("/opt/velkor/Exec"), std::string::npos) << "the installation it works on";
}

// postinst in a root of its own (DPKG_ROOT, as dpkg sets it) whose /etc/passwd has velkor:
// a plain Config.ini becomes velkor's with mode 0600; anything else at its name (a link, a
// second name of another file) is left alone, and so is the file it leads to.
TEST_F(PacoteDebianTest, PostinstGivesConfigIniToVelkorButNeverThroughALink) {
  if (geteuid() != 0) GTEST_SKIP() << "postinst changes owners: needs root";
  constexpr uid_t kVelkor = 64123;
  constexpr gid_t kGrupo = 64124;
  enum class Forma { Arquivo, Link, SegundoNome };
  struct Caso {
    const char* nome;
    Forma forma;
  };
  for (const Caso& caso : {Caso{"a plain file", Forma::Arquivo}, Caso{"a link", Forma::Link},
                           Caso{"a second name", Forma::SegundoNome}}) {
    SCOPED_TRACE(caso.nome);
    testing::TempDir pasta;
    fs::permissions(pasta.Path(), fs::perms::owner_all | fs::perms::group_read |
                                      fs::perms::group_exec | fs::perms::others_read |
                                      fs::perms::others_exec);  // as /opt is
    const std::string raiz = pasta.Path() + "raiz";
    ASSERT_TRUE(Executa(kDpkgDeb, {"-x", pacote_, raiz}).ok);
    ASSERT_TRUE(Executa(kDpkgDeb, {"-e", pacote_, pasta.Path() + "DEBIAN"}).ok);
    fs::create_directories(raiz + "/etc");
    testing::WriteFileBytes(raiz + "/etc/passwd",
                            "root:x:0:0:root:/root:/bin/sh\nvelkor:x:" + std::to_string(kVelkor) +
                                ":" + std::to_string(kGrupo) +
                                "::/opt/velkor/Exec:/usr/sbin/nologin\n");
    const std::string execDir = raiz + "/opt/velkor/Exec/";
    const std::string ini = execDir + "Config.ini";
    const std::string alvo = pasta.Path() + "shadow";
    testing::WriteFileBytes(alvo, "secret\n");
    fs::permissions(alvo, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::others_read);
    if (caso.forma != Forma::Arquivo) fs::remove(ini);
    if (caso.forma == Forma::Link) fs::create_symlink(alvo, ini);
    if (caso.forma == Forma::SegundoNome) fs::create_hard_link(alvo, ini);
    // What an earlier package left where velkor could replace it.
    testing::WriteFileBytes(execDir + "VelkorServiceRDW", "#!/bin/sh\n");

    ProgramCall call;
    call.program = "/bin/sh";
    call.arguments = {pasta.Path() + "DEBIAN/postinst", "configure", "1.0.0.0"};
    call.environment = {{"DPKG_ROOT", raiz}};
    call.captureStderr = true;
    call.captureStdout = true;
    ProgramOutcome postinst = RunProgram(call);
    ASSERT_TRUE(postinst.Succeeded()) << postinst.Describe() << " " << postinst.stderrText;

    struct stat info {};
    for (const std::string& pastaDoVelkor : {execDir, raiz + "/opt/velkor/Base/"}) {
      ASSERT_EQ(::stat(pastaDoVelkor.c_str(), &info), 0) << pastaDoVelkor;
      EXPECT_EQ(info.st_uid, kVelkor) << pastaDoVelkor;
    }
    for (const std::string& deRoot : {raiz + "/opt/velkor/bin/", raiz + "/opt/velkor/keys/"}) {
      ASSERT_EQ(::stat(deRoot.c_str(), &info), 0) << deRoot;
      EXPECT_EQ(info.st_uid, 0u) << deRoot;
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(execDir + "VelkorServiceRDW")));
    ASSERT_EQ(::stat(alvo.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 0u) << "the file a link leads to keeps its owner";
    EXPECT_EQ(info.st_mode & 07777, 0644u) << "and its mode";
    ASSERT_EQ(::lstat(ini.c_str(), &info), 0);
    if (caso.forma == Forma::Arquivo) {
      EXPECT_EQ(info.st_uid, kVelkor);
      EXPECT_EQ(info.st_gid, kGrupo);
      EXPECT_EQ(info.st_mode & 07777, 0600u);
    } else {
      EXPECT_EQ(S_ISLNK(info.st_mode), caso.forma == Forma::Link);
      EXPECT_NE(postinst.stderrText.find("Config.ini is not a plain file"), std::string::npos)
          << postinst.stderrText;
    }
  }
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
