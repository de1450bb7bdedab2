// The installation of the suite's executables: a package opened in the download folder and
// kept only when newer, the installed file replaced with its previous one kept as ".old",
// the programs running it asked to end first, and the host's own file replaced through the
// installer or by the host itself. Every file comes signed by the test run's key. Whatever
// fails, the installed file is never lost.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "arquivo/data_arquivo.h"
#include "arquivo/substituicao_host.h"
#include "common/file_version.h"
#include "common/folders.h"
#include "support/assinatura_de_teste.h"
#include "support/programa_de_teste.h"
#include "support/temp_dir.h"
#include "task/execucao.h"
#include "task/verificacao_fixture.h"

namespace velkor {
namespace {

namespace fs = std::filesystem;
using testing::AssinaArquivo;
using testing::BuildTestProgram;
using testing::ReadFileBytes;
using testing::RunShell;
using testing::WriteFileBytes;

// A program started from a path, ended and collected with the test.
class ProcessoDeTeste {
 public:
  // argv is the path plus the optional argument, ending in nullptr. The pointers come from
  // `textos`, which lives until after posix_spawn returns.
  ProcessoDeTeste(const std::string& caminho, const std::string& argumento) {
    std::vector<std::string> textos = {caminho};
    if (!argumento.empty()) textos.push_back(argumento);
    std::vector<char*> argv;
    for (std::string& texto : textos) argv.push_back(texto.data());
    argv.push_back(nullptr);
    // A spawn failure is recorded but does not stop the constructor. The loop then waits up to 500
    // × 10 ms = 5 s for /proc/<pid>/exe to show the canonical path, so the file counts as running
    // when the test begins.
    EXPECT_EQ(posix_spawn(&pid_, caminho.c_str(), nullptr, nullptr, argv.data(), environ), 0);
    // Ready once the kernel shows it running its own file.
    for (int i = 0;
         i < 500 && fs::read_symlink("/proc/" + std::to_string(pid_) + "/exe").string() !=
                        fs::canonical(caminho).string();
         ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // A child still running is killed with SIGKILL. waitpid is then always called so the child is
  // reaped; if Terminou already reaped it, the call just fails with no child to wait for.
  ~ProcessoDeTeste() {
    if (!Terminou()) kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  ProcessoDeTeste(const ProcessoDeTeste&) = delete;
  ProcessoDeTeste& operator=(const ProcessoDeTeste&) = delete;

  // Non-blocking poll with WNOHANG. The result is cached because a reaped pid cannot be waited on
  // again.
  bool Terminou() {
    if (terminou_) return true;
    int status = 0;
    terminou_ = waitpid(pid_, &status, WNOHANG) == pid_;
    return terminou_;
  }

 private:
  pid_t pid_ = 0;
  bool terminou_ = false;
};

class InstalacaoArquivoTest : public testing::VerificacaoTest {
 protected:
  // The download folder is created so packages can be written into it. The test key is installed
  // so every signature made with the test pair is accepted.
  void SetUp() override {
    Start(10, 0);
    fs::create_directories(PastaExecTempDownload());
    testing::InstalaChaveDeTeste(PastaExec());
  }
  bool Instala(const std::string& arquivo) {
    // Reset before each call, so a true left by an earlier call is not mistaken for this one's.
    // The command sets it through the reference when it asks the host to end, as the host tests
    // expect.
    finalizar_ = false;
    return TDataArquivo(install_.Session())
        .ComandoExecutaInstalacaoArquivo(arquivo, "", finalizar_);
  }

  std::string Instalado(const std::string& nome = "Zemor.exe") { return PastaExec() + nome; }
  std::string Baixado(const std::string& nome) { return PastaExecTempDownload() + nome; }

  // A package in the download folder with the given files (name, content), signed as the
  // highest version its files carry (9.0.0.0 when none carries one).
  void Pacote(const std::string& nome,
              const std::vector<std::pair<std::string, std::string>>& arquivos) {
    testing::TempDir conteudo;
    std::string versao = "9.0.0.0";
    bool primeira = true;
    for (const auto& [arquivo, bytes] : arquivos) {
      WriteFileBytes(conteudo / arquivo, bytes);
      const std::string carregada = VersaoArquivo(conteudo / arquivo);
      if (!carregada.empty() && (primeira || ComparaVersoes(carregada, versao) > 0))
        versao = carregada, primeira = false;
    }
    // The cd puts the files at the archive's root, and -X leaves out extra file attributes.
    const std::string zip = "cd '" + conteudo.Path() + "' && zip -q -X '" + Baixado(nome) + "' *";
    ASSERT_EQ(RunShell(zip), 0) << zip;
    AssinaArquivo(Baixado(nome), versao);
  }
  // The bytes of a test program of that version.
  std::string Programa(const std::string& versao, const std::string& impressa = "") {
    testing::TempDir dir;
    // `impressa`, when set, is passed on to the program builder; the "prints another version" case
    // gives it a value that differs from the carried version.
    BuildTestProgram(dir / "p", versao, impressa);
    return ReadFileBytes(dir / "p");
  }
  void Coloca(const std::string& caminho, const std::string& bytes) {
    WriteFileBytes(caminho, bytes);
    // 0755 so the installed file can be spawned by ProcessoDeTeste.
    fs::permissions(caminho, fs::perms(0755));
  }

  bool finalizar_ = false;
};

TEST_F(InstalacaoArquivoTest, ANewerPackageReplacesTheInstalledProgramAfterClosingIt) {
  // Read as digits 1.4.2.17 (14217) would be above 1.4.10.0 (14100).
  const std::string antigo = Programa("1.4.2.17"), novo = Programa("1.4.10.0");
  Coloca(Instalado(), antigo);
  Pacote("Zemor.zip", {{"Zemor.exe", novo}, {"LEIAME.txt", "notas"}});
  // Started from the installed path, so the installation has to end it before replacing the file.
  ProcessoDeTeste emExecucao(Instalado(), "");

  ASSERT_TRUE(Instala("Zemor.zip")) << Log();
  EXPECT_TRUE(emExecucao.Terminou());
  EXPECT_EQ(ReadFileBytes(Instalado()), novo);
  // The previous file is kept as "Zemor.old" in the download folder.
  EXPECT_EQ(ReadFileBytes(Baixado("Zemor.old")), antigo);
  // Both the package and the file taken out of it are gone after installing.
  EXPECT_FALSE(fs::exists(Baixado("Zemor.zip")));
  EXPECT_FALSE(fs::exists(Baixado("Zemor.exe")));
  // The new file keeps the owner's execute bit.
  EXPECT_EQ(fs::status(Instalado()).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
  EXPECT_TRUE(NoLog("Seguir com instalação;"));
}

// Cases expected to return true are declines (an older version, the same version, nothing
// downloaded). Broken or unmanaged packages return false. Either way the installed bytes stay
// identical.
TEST_F(InstalacaoArquivoTest, WhatCannotBeInstalledLeavesTheInstalledProgramAsItWas) {
  const std::string instalado = Programa("1.4.2.17");
  struct Case {
    const char* nome;
    const char* arquivo;
    std::vector<std::pair<std::string, std::string>> pacote;  // none: not a ZIP
    bool resultado;
    const char* linha;
  } cases[] = {
      {"older package",
       "Zemor.zip",
       {{"Zemor.exe", Programa("1.3.0.0")}},
       true,
       "-Versão assinada 1.3.0.0 não é superior à instalada 1.4.2.17, arquivo descartado = "},
      {"same version",
       "Zemor.zip",
       {{"Zemor.exe", instalado}},
       true,
       "-Versão assinada 1.4.2.17 não é superior à instalada 1.4.2.17"},
      {"not a ZIP", "Zemor.zip", {}, false, "-Não foi possível extrair o arquivo baixado;"},
      {"no executable in it",
       "Zemor.zip",
       {{"Outro.exe", Programa("2.0.0.0")}},
       false,
       "-Executável ausente no pacote = Zemor.exe;"},
      {"unreadable version",
       "Zemor.zip",
       {{"Zemor.exe", "MZ sem versão"}},
       false,
       "-Versão do arquivo extraído não legível = Zemor.exe;"},
      {"outside the managed list",
       "Outro.zip",
       {{"Outro.exe", Programa("9.0.0.0")}},
       false,
       "-Arquivo fora da lista de executáveis = Outro.zip;"},
      {"nothing downloaded", "Zemor.exe", {}, true, "-Arquivo baixado não encontrado = "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nome);
    // Every case restores the installed file and starts from an empty download folder.
    Coloca(Instalado(), instalado);
    fs::remove_all(PastaExecTempDownload());
    fs::create_directories(PastaExecTempDownload());
    // An empty file list with a ".zip" name writes HTML signed as 9.0.0.0. The signature passes,
    // so the failure comes from extraction. "nothing downloaded" has no ".zip", so nothing is
    // written.
    if (!c.pacote.empty())
      Pacote(c.arquivo, c.pacote);
    else if (std::string(c.arquivo).find(".zip") != std::string::npos)
      WriteFileBytes(Baixado(c.arquivo), "<html>não é um pacote</html>"),
          AssinaArquivo(Baixado(c.arquivo), "9.0.0.0");
    const std::size_t marca = Log().size();
    EXPECT_EQ(Instala(c.arquivo), c.resultado);
    EXPECT_NE(Log().substr(marca).find(c.linha), std::string::npos) << Log().substr(marca);
    EXPECT_EQ(ReadFileBytes(Instalado()), instalado);
    // No "Zemor.old" means the replacement never started.
    EXPECT_FALSE(fs::exists(Baixado("Zemor.old")));
  }
}

TEST_F(InstalacaoArquivoTest, AnEarlierDownloadNewerThanThePackageIsTheOneInstalled) {
  const std::string anterior = Programa("1.5.0.0");
  Coloca(Instalado(), Programa("1.4.0.0"));
  WriteFileBytes(Baixado("Zemor.exe"), anterior);
  AssinaArquivo(Baixado("Zemor.exe"), "1.5.0.0");
  Pacote("Zemor.zip", {{"Zemor.exe", Programa("1.4.5.0")}});
  ASSERT_TRUE(Instala("Zemor.zip")) << Log();
  EXPECT_EQ(ReadFileBytes(Instalado()), anterior);
  EXPECT_FALSE(fs::exists(Baixado("Zemorold.exe")));
}

TEST_F(InstalacaoArquivoTest, AProgramThatWillNotEndIsNotReplaced) {
  const std::string antigo = Programa("1.0.0.0");
  Coloca(Instalado(), antigo);
  WriteFileBytes(Baixado("Zemor.exe"), Programa("2.0.0.0"));
  AssinaArquivo(Baixado("Zemor.exe"), "2.0.0.0");
  // With the argument "stubborn", the program is expected not to end when asked.
  ProcessoDeTeste teimoso(Instalado(), "stubborn");
  EXPECT_FALSE(Instala("Zemor.exe"));
  EXPECT_TRUE(NoLog("-Não foi possível fechar o executável à ser substituído;"));
  EXPECT_FALSE(teimoso.Terminou());
  EXPECT_EQ(ReadFileBytes(Instalado()), antigo);
  // The download is kept so the installation can be tried again.
  EXPECT_TRUE(fs::exists(Baixado("Zemor.exe")));
}

// An immutable file or folder refuses the move even to root (chattr +i).
TEST_F(InstalacaoArquivoTest, AFolderThatRefusesTheMoveKeepsTheInstalledProgram) {
  const std::string antigo = Programa("1.0.0.0"), novo = Programa("2.0.0.0");
  // The attribute is tried first on the installed file and then on the executable folder.
  for (const std::string& imutavel : {Instalado(), PastaExec()}) {
    SCOPED_TRACE(imutavel);
    Coloca(Instalado(), antigo);
    WriteFileBytes(Baixado("Zemor.exe"), novo);
    AssinaArquivo(Baixado("Zemor.exe"), "2.0.0.0");
    // chattr +i needs privileges and a filesystem that supports it; the test is skipped otherwise.
    if (RunShell("chattr +i '" + imutavel + "' 2>/dev/null") != 0)
      GTEST_SKIP() << "chattr +i is not available here";
    const bool instalado = Instala("Zemor.exe");
    // The attribute is removed before the checks, so a failed expectation does not leave an
    // immutable file in the temporary installation.
    ASSERT_EQ(RunShell("chattr -i '" + imutavel + "'"), 0);
    EXPECT_FALSE(instalado);
    EXPECT_EQ(ReadFileBytes(Instalado()), antigo);
    EXPECT_TRUE(NoLog("-Não foi possível mover "));
    // The new download stays for another attempt.
    EXPECT_EQ(ReadFileBytes(Baixado("Zemor.exe")), novo);
  }
}

class InstalacaoDoHostTest : public InstalacaoArquivoTest {
 protected:
  void SetUp() override {
    InstalacaoArquivoTest::SetUp();
    // The test installation runs as the host "VelkorServiceRDW".
    atual_ = Programa("1.0.0.1");
    Coloca(Instalado("VelkorServiceRDW"), atual_);
  }
  std::string atual_;
};

TEST_F(InstalacaoDoHostTest, TheInstallerReplacesTheHostWhenItIsThere) {
  // The installer is present as a runnable test program.
  Coloca(Instalado("VelkorInstall"), Programa("1.0.0.0"));
  WriteFileBytes(Baixado("VelkorServiceRDW"), Programa("1.0.0.2"));
  AssinaArquivo(Baixado("VelkorServiceRDW"), "1.0.0.2");
  ASSERT_TRUE(Instala("VelkorServiceRDW.exe"));
  EXPECT_TRUE(finalizar_);
  const std::string chamado = PastaExec() + "installer-called.txt";
  // Polls up to 5 s for the file the installer program writes when run, and expects it to hold
  // "-2".
  for (int i = 0; i < 500 && ReadFileBytes(chamado).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(ReadFileBytes(chamado), "-2\n");
  // The service only hands over to the installer; the installed host file is left untouched.
  EXPECT_EQ(ReadFileBytes(Instalado("VelkorServiceRDW")), atual_);
}

TEST_F(InstalacaoDoHostTest, WithoutTheInstallerTheHostSwapsItselfAfterCheckingTheNewFile) {
  // The suite's Windows installer in the folder cannot run here.
  Executavel(Instalado("VelkorInstall.exe"), "1,0,0,0");
  const std::string novo = Programa("1.0.0.2");
  Pacote("VelkorServiceRDW.zip", {{"VelkorServiceRDW", novo}});
  ASSERT_TRUE(Instala("VelkorServiceRDW.zip"));
  EXPECT_TRUE(finalizar_);
  EXPECT_EQ(ReadFileBytes(Instalado("VelkorServiceRDW")), novo);
  EXPECT_EQ(ReadFileBytes(Baixado("VelkorServiceRDW.old")), atual_);
  EXPECT_FALSE(fs::exists(Baixado("VelkorServiceRDW.zip")));
  EXPECT_TRUE(NoLog("-Instalador não executável nesta máquina = "));
  // Either outcome of the restart request is accepted.
  EXPECT_TRUE(NoLog("-Reinício do host solicitado = ") ||
              NoLog("-Reinicie o host para usar a nova versão ("))
      << LogDesde();
}

TEST_F(InstalacaoDoHostTest, ANewHostThatDoesNotRunAsItsVersionIsNotInstalled) {
  struct Case {
    const char* nome;
    std::string bytes;
  } cases[] = {
      {"prints another version", Programa("1.0.0.2", "1.0.0.3")},
      {"a Windows file", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nome);
    if (c.bytes.empty())
      Executavel(Baixado("VelkorServiceRDW.exe"), "1,0,0,2");
    else
      WriteFileBytes(Baixado("VelkorServiceRDW.exe"), c.bytes);
    AssinaArquivo(Baixado("VelkorServiceRDW.exe"), "1.0.0.2");
    EXPECT_FALSE(Instala("VelkorServiceRDW.exe"));
    // A new host that is refused does not ask the running host to end.
    EXPECT_FALSE(finalizar_);
    EXPECT_TRUE(NoLog("-Novo executável do host não confirmou sua versão = "));
    EXPECT_EQ(ReadFileBytes(Instalado("VelkorServiceRDW")), atual_);
  }
}

// A new host whose program leaves a marker whenever it is run (the host runs `--version`
// before the swap): only a package signed for its own name and a newer version is opened
// and run; every other one is refused before extraction, the installed host unchanged.
TEST_F(InstalacaoDoHostTest, OnlyAProperlySignedNewerPackageIsOpenedAndRun) {
  const std::string marca = PastaExec() + "marca-executado";
  testing::TempDir programas;
  BuildTestProgram(programas / "novo", "9.0.0.0", "", marca);
  BuildTestProgram(programas / "antigo", "1.0.0.0", "", marca);
  const std::string pacote = Baixado("VelkorServiceRDW.zip");
  // A package holding `programa` as the host; signed by `assina` (when set) after `altera`.
  auto monta = [&](const std::string& programa, const std::function<void()>& assina) {
    fs::remove_all(PastaExecTempDownload());
    fs::create_directories(PastaExecTempDownload());
    // zip -m moves the program into the archive, so no loose copy stays in the download folder.
    fs::copy_file(programas / programa, Baixado("VelkorServiceRDW"));
    ASSERT_EQ(RunShell("cd '" + PastaExecTempDownload() + "' && zip -q -m -X '" + pacote +
                       "' VelkorServiceRDW"),
              0);
    if (assina) assina();
  };
  auto assinatura = [&](const std::string& versao, const std::string& nome = "",
                        const testing::ParDeChaves& chaves = testing::ChavesDeTeste()) {
    // versao, nome and chaves are captured by value because the arguments are temporaries.
    // `pacote` lives for the whole test, so it is captured by reference.
    return [&, versao, nome, chaves] { AssinaArquivo(pacote, versao, nome, chaves); };
  };
  const testing::ParDeChaves outraChave = testing::NovoParDeChaves();
  struct Case {
    const char* nome;
    std::string programa;
    std::function<void()> assina;
    bool resultado;
    std::string linha;
  } cases[] = {
      {"unsigned", "novo", nullptr, false, "-Assinatura ausente = " + pacote + ".sig;"},
      {"signed by an untrusted key", "novo", assinatura("9.0.0.0", "", outraChave), false,
       "-Assinatura não confere com nenhuma chave confiável = " + pacote + ".sig;"},
      {"signature altered", "novo",
       [&] {
         AssinaArquivo(pacote, "9.0.0.0");
         std::string texto = ReadFileBytes(pacote + ".sig");
         // "\nassinatura " is 12 characters long, so +13 is the second Base64 character of the
         // signature. Swapping it between 'A' and 'B' always changes it.
         char& letra = texto[texto.find("\nassinatura ") + 13];
         letra = letra == 'A' ? 'B' : 'A';
         WriteFileBytes(pacote + ".sig", texto);
       },
       false, "-Assinatura não confere com nenhuma chave confiável = "},
      {"signed version raised", "novo",
       [&] {
         AssinaArquivo(pacote, "9.0.0.0");
         std::string texto = ReadFileBytes(pacote + ".sig");
         texto.replace(texto.find("versao 9.0.0.0"), 14, "versao 9.9.0.0");
         WriteFileBytes(pacote + ".sig", texto);
       },
       false, "-Assinatura não confere com nenhuma chave confiável = "},
      {"package altered after signing", "novo",
       [&] {
         AssinaArquivo(pacote, "9.0.0.0");
         // One byte is appended after signing, so the file's hash no longer matches the signed
         // one.
         std::ofstream(pacote, std::ios::app) << "x";
       },
       false, "-Conteúdo do arquivo difere do assinado = " + pacote + ";"},
      {"another file's signature", "novo", assinatura("9.0.0.0", "Zemor.zip"), false,
       "-Assinatura de outro arquivo = Zemor.zip, esperado VelkorServiceRDW.zip;"},
      {"an old signed version", "antigo", assinatura("1.0.0.0"), true,
       "-Versão assinada 1.0.0.0 não é superior à instalada 1.0.0.1, arquivo descartado = "},
      {"signed as another version than it carries", "novo", assinatura("9.0.0.1"), false,
       "-Versão do arquivo baixado difere da assinada = 9.0.0.0;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nome);
    monta(c.programa, c.assina);
    const std::size_t marca_log = Log().size();
    EXPECT_EQ(Instala("VelkorServiceRDW.zip"), c.resultado);
    EXPECT_NE(Log().substr(marca_log).find(c.linha), std::string::npos) << Log().substr(marca_log);
    // The marker must never appear, in any case, including the last one, which is refused after
    // extraction because of the version mismatch.
    EXPECT_FALSE(fs::exists(marca)) << "the refused program was run";
    EXPECT_FALSE(finalizar_);
    EXPECT_EQ(ReadFileBytes(Instalado("VelkorServiceRDW")), atual_);
    // Every package is deleted after the attempt, whatever the reason.
    EXPECT_FALSE(fs::exists(pacote)) << "a refused package is not kept";
  }
  // Refused before extraction: no program was ever taken out of those packages (but the
  // last, whose signature held and whose version did not).
  monta("novo", assinatura("9.0.0.0"));
  ASSERT_TRUE(Instala("VelkorServiceRDW.zip"));
  // A properly signed newer host is run once before the swap and then replaces the installed file.
  EXPECT_TRUE(fs::exists(marca)) << "the signed host was checked with --version";
  EXPECT_TRUE(finalizar_);
  EXPECT_EQ(ReadFileBytes(Instalado("VelkorServiceRDW")), ReadFileBytes(programas / "novo"));
}

// An executable copied by itself (the central's share) is checked against its own signature.
TEST_F(InstalacaoArquivoTest, ALooseExecutableWithoutItsSignatureIsNeitherRunNorInstalled) {
  const std::string marca = PastaExec() + "marca-executado";
  const std::string antigo = Programa("1.0.0.0");
  Coloca(Instalado(), antigo);
  // The program is built straight into the download folder with no ".sig" beside it.
  BuildTestProgram(Baixado("Zemor.exe"), "2.0.0.0", "", marca);
  EXPECT_FALSE(Instala("Zemor.exe"));
  EXPECT_TRUE(NoLog("-Assinatura ausente = " + Baixado("Zemor.exe") + ".sig;"));
  EXPECT_FALSE(fs::exists(marca));
  EXPECT_EQ(ReadFileBytes(Instalado()), antigo);
  // The unsigned file is deleted, not kept.
  EXPECT_FALSE(fs::exists(Baixado("Zemor.exe")));
}

// The replaced file never keeps set-user or set-group bits.
TEST_F(InstalacaoArquivoTest, TheNewFileDropsSetuidAndSetgid) {
  Coloca(Instalado(), Programa("1.0.0.0"));
  // 06755 sets both the set-user and set-group bits on the installed file.
  fs::permissions(Instalado(), fs::perms(06755));
  WriteFileBytes(Baixado("Zemor.exe"), Programa("2.0.0.0"));
  AssinaArquivo(Baixado("Zemor.exe"), "2.0.0.0");
  ASSERT_TRUE(Instala("Zemor.exe"));
  // Exactly 0755 afterwards: execute bits kept, special bits gone.
  EXPECT_EQ(fs::status(Instalado()).permissions(), fs::perms(0755));
}

// The packaged layout: the running executable is not the executable folder's own file.
TEST_F(InstalacaoDoHostTest, APackagedHostIsLeftToThePackageManager) {
  fs::remove(Instalado("VelkorServiceRDW"));
  // The host entry becomes a link to the running test binary, which is the packaged layout.
  fs::create_symlink("/proc/self/exe", Instalado("VelkorServiceRDW"));
  // A very high version, so the decline cannot come from the version check.
  Pacote("VelkorServiceRDW.zip", {{"VelkorServiceRDW", Programa("65000.0.0.0")}});
  std::string executavel;
  if (!HostDoGerenciadorDePacotes(executavel))
    GTEST_SKIP() << "the test executable's folder is writable by this user: " << executavel;
  ASSERT_TRUE(Instala("VelkorServiceRDW.zip"));
  EXPECT_FALSE(finalizar_);
  EXPECT_TRUE(
      NoLog("-O executável do host é atualizado pelo gerenciador de pacotes, não pelo serviço = "));
  // The link is left in place rather than replaced by the packaged file.
  EXPECT_TRUE(fs::is_symlink(Instalado("VelkorServiceRDW")));
}

}  // namespace
}  // namespace velkor
