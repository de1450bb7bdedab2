// The real executable keeps a managed program up to date: the file service's ticks ask the
// maker's web API (a local server), fetch the newer package and its signature from the
// repository (the same server), check it against the installation's key and install it in
// place of the running program, which is asked to end first.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <utility>
#include <nlohmann/json.hpp>
#include <string>

#include "common/cipher.h"
#include "support/assinatura_de_teste.h"
#include "support/erros_do_log.h"
#include "support/host_process.h"
#include "support/http_server.h"
#include "support/programa_de_teste.h"
#include "support/temp_dir.h"

namespace velkor {
namespace {
namespace fs = std::filesystem;
using testing::HttpTestServer;
using testing::ReadFileBytes;
using testing::RequisicaoRecebida;
using testing::RespostaDeTeste;

constexpr const char* kWebKey = "e2e0web7kk";

// The maker's web API and the file repository on one local server: the API announces
// `versao` of `anunciado` (with the package's address) and, for the other files, versions
// that are not newer; the repository serves the package and its signature.
class ServidorDoFabricante {
 public:
  ServidorDoFabricante(std::string anunciado, std::string versao, std::string pacote)
      : anunciado_(std::move(anunciado)),
        versao_(std::move(versao)),
        pacote_(std::move(pacote)),
        assinatura_(
            testing::AssinaturaDe(pacote_, fs::path(Caminho()).filename().string(), versao_)) {
    servidor_.Responde([this](const RequisicaoRecebida& pedido) { return Atende(pedido); });
  }
  std::string ConfigIni(const std::string& extra = "") const {
    return "[INSTALACAO]\nApiWebUrl=" + servidor_.Url() +
           "/webapi\nApiWebToken=tk\nWebKey=" + kWebKey + "\nRepositorioHttpPermitido=1\n" + extra;
  }

 private:
  std::string Caminho() const { return "/exec/" + fs::path(anunciado_).stem().string() + ".zip"; }

  RespostaDeTeste Atende(const RequisicaoRecebida& pedido) const {
    if (pedido.Caminho == Caminho()) return {200, "", pacote_, "application/zip"};
    if (pedido.Caminho == Caminho() + ".sig") return {200, "", assinatura_, "text/plain"};
    const auto envelope = nlohmann::json::parse(pedido.Corpo);
    const auto conteudo =
        nlohmann::json::parse(DescriptografaByte(kWebKey, envelope["Conteudo"].get<std::string>()));
    const std::string arquivo = conteudo["Arquivo"];
    const bool anunciado = arquivo == anunciado_;
    nlohmann::json atualizacao{{"Arquivo", arquivo},
                               {"Versao", anunciado ? versao_ : "0.0.0.0"},
                               {"URL", anunciado ? servidor_.Url() + Caminho() : ""}};
    nlohmann::json resposta{{"Codigo", "006"},
                            {"Mensagem", "ok"},
                            {"Conteudo", atualizacao.dump()},
                            {"IdwRequisicao", 1}};
    return {200, "", resposta.dump()};
  }

  std::string anunciado_, versao_, pacote_, assinatura_;
  HttpTestServer servidor_;
};

// A ZIP holding a test program of that version under the name given.
std::string PacoteCom(const std::string& nome, const std::string& versao, std::string& programa) {
  testing::TempDir pasta;
  testing::BuildTestProgram(pasta / nome, versao);
  EXPECT_EQ(testing::RunShell("cd '" + pasta.Path() + "' && zip -q p.zip '" + nome + "'"), 0);
  programa = ReadFileBytes(pasta / nome);
  return ReadFileBytes(pasta / "p.zip");
}

TEST(ArquivoHostTest, TicksOfTheFileServiceInstallANewerManagedProgram) {
  testing::HostProcess host;
  ASSERT_EQ(host.Run("init --demo"), 0) << host.Output();
  testing::InstalaChaveDeTeste(host.ExecDir());
  const std::string instalado = host.ExecDir() + "/Zemor.exe";
  testing::BuildTestProgram(instalado, "1.0.0.0");
  std::string novo;
  ServidorDoFabricante fabricante("Zemor.exe", "2.0.0.0", PacoteCom("Zemor.exe", "2.0.0.0", novo));
  host.WriteConfigIni(fabricante.ConfigIni());

  // The managed program runs while it is replaced.
  pid_t programa = 0;
  char* argv[] = {const_cast<char*>(instalado.c_str()), nullptr};
  ASSERT_EQ(posix_spawn(&programa, instalado.c_str(), nullptr, nullptr, argv, environ), 0);

  for (int tick = 0; tick < 8 && ReadFileBytes(instalado) != novo; ++tick)
    ASSERT_EQ(host.Run("tick VelkorArquivo"), 0) << host.Output();
  int status = 0;
  const bool encerrado = waitpid(programa, &status, WNOHANG) == programa;
  if (!encerrado) kill(programa, SIGKILL), waitpid(programa, &status, 0);

  const std::string log = host.Log();
  ASSERT_EQ(ReadFileBytes(instalado), novo) << log;
  EXPECT_TRUE(encerrado) << "the running program was not asked to end";
  for (const char* passo :
       {"-Agendar download;", "DownloadArquivoHTTP", "-Assinatura conferida = Zemor.zip 2.0.0.0;",
        "Seguir com instalação;", "-Arquivo instalado;"})
    EXPECT_NE(log.find(passo), std::string::npos) << passo;
  EXPECT_TRUE(fs::exists(host.ExecDir() + "/Temp/Download/Zemor.old"));
  EXPECT_EQ(testing::PrimeiroErroInesperado(log), std::string::npos);
}

// The host that systemd runs replaces its own executable, then ends to be started again.
TEST(ArquivoHostTest, TheHostUnderSystemdReplacesItselfAndEndsToRestart) {
  testing::HostProcess host;
  host.RunFromExecDir();
  ASSERT_EQ(host.Run("init --demo"), 0) << host.Output();
  testing::InstalaChaveDeTeste(host.ExecDir());
  const std::string atual = ReadFileBytes(host.Executable());
  std::string novo;
  ServidorDoFabricante fabricante("VelkorServiceRDW.exe", "9.0.0.0",
                                  PacoteCom("VelkorServiceRDW", "9.0.0.0", novo));
  host.WriteConfigIni(
      fabricante.ConfigIni("\n[ttaArquivo]\nTempoVerificacao=2\nTempoExecucao=1\n"));

  ASSERT_TRUE(host.Start({{"INVOCATION_ID", "0123456789abcdef"},
                          {"VELKOR_PRIMEIRO_TICK_MS", "200"},
                          {"VELKOR_ESPACAMENTO_TICK_MS", "0"}}));
  EXPECT_EQ(host.WaitForExit(std::chrono::seconds(120)), 75) << host.Log();
  const std::string log = host.Log();
  EXPECT_EQ(ReadFileBytes(host.ExecDir() + "/VelkorServiceRDW"), novo);
  EXPECT_EQ(ReadFileBytes(host.ExecDir() + "/Temp/Download/VelkorServiceRDW.old"), atual);
  for (const char* passo :
       {"-Assinatura conferida = VelkorServiceRDW.zip 9.0.0.0;",
        "-Reinício do host solicitado = ", "-Reinício pedido após a troca do executável"})
    EXPECT_NE(log.find(passo), std::string::npos) << passo;
}

// The same update without a key the installation trusts: nothing is extracted or run.
TEST(ArquivoHostTest, WithoutATrustedKeyThePackageIsRefusedAndNothingRuns) {
  testing::HostProcess host;
  ASSERT_EQ(host.Run("init --demo"), 0) << host.Output();
  const std::string instalado = host.ExecDir() + "/Zemor.exe";
  const std::string marca = host.ExecDir() + "/marca-executado";
  testing::BuildTestProgram(instalado, "1.0.0.0");
  testing::TempDir pasta;
  testing::BuildTestProgram(pasta / "Zemor.exe", "2.0.0.0", "", marca);
  ASSERT_EQ(testing::RunShell("cd '" + pasta.Path() + "' && zip -q p.zip Zemor.exe"), 0);
  ServidorDoFabricante fabricante("Zemor.exe", "2.0.0.0", ReadFileBytes(pasta / "p.zip"));
  host.WriteConfigIni(fabricante.ConfigIni());
  const std::string antes = ReadFileBytes(instalado);
  for (int tick = 0;
       tick < 8 && host.Log().find("-Nenhuma chave de atualização") == std::string::npos; ++tick)
    ASSERT_EQ(host.Run("tick VelkorArquivo"), 0) << host.Output();
  const std::string log = host.Log();
  EXPECT_NE(log.find("-Nenhuma chave de atualização confiável em "), std::string::npos) << log;
  EXPECT_EQ(ReadFileBytes(instalado), antes);
  EXPECT_FALSE(fs::exists(marca));
  EXPECT_FALSE(fs::exists(host.ExecDir() + "/Temp/Download/Zemor.exe"));
  EXPECT_FALSE(fs::exists(host.ExecDir() + "/Temp/Download/Zemor.zip"));
}

}  // namespace
}  // namespace velkor
