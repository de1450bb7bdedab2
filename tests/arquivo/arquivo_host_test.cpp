// The real executable keeps a managed program up to date: the file service's ticks ask the
// maker's web API (a local server), fetch the newer package from the repository (the same
// server) and install it in place of the running program, which is asked to end first.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "common/cipher.h"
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

// The web API announces version 2.0.0.0 of Zemor.exe and, for the other files, versions
// that are not newer; the repository serves the package.
RespostaDeTeste Atende(const RequisicaoRecebida& pedido, const std::string& pacote,
                       const std::string& url) {
  if (pedido.Caminho == "/exec/Zemor.zip") return {200, "", pacote, "application/zip"};
  const auto envelope = nlohmann::json::parse(pedido.Corpo);
  const auto conteudo = nlohmann::json::parse(
      DescriptografaByte(kWebKey, envelope["Conteudo"].get<std::string>()));
  const std::string arquivo = conteudo["Arquivo"];
  nlohmann::json atualizacao{{"Arquivo", arquivo},
                             {"Versao", arquivo == "Zemor.exe" ? "2.0.0.0" : "0.0.0.0"},
                             {"URL", arquivo == "Zemor.exe" ? url + "/exec/Zemor.zip" : ""}};
  nlohmann::json resposta{{"Codigo", "006"},
                          {"Mensagem", "ok"},
                          {"Conteudo", atualizacao.dump()},
                          {"IdwRequisicao", 1}};
  return {200, "", resposta.dump()};
}

TEST(ArquivoHostTest, TicksOfTheFileServiceInstallANewerManagedProgram) {
  testing::HostProcess host;
  ASSERT_EQ(host.Run("init --demo"), 0) << host.Output();
  const std::string instalado = host.ExecDir() + "/Zemor.exe";
  testing::BuildTestProgram(instalado, "1.0.0.0");
  testing::TempDir pacote;
  testing::BuildTestProgram(pacote / "Zemor.exe", "2.0.0.0");
  ASSERT_EQ(testing::RunShell("cd '" + pacote.Path() + "' && zip -q Zemor.zip Zemor.exe"), 0);
  const std::string novo = ReadFileBytes(pacote / "Zemor.exe");

  HttpTestServer servidor;
  const std::string zip = ReadFileBytes(pacote / "Zemor.zip");
  const std::string url = servidor.Url();
  servidor.Responde([&zip, url](const RequisicaoRecebida& pedido) {
    return Atende(pedido, zip, url);
  });
  host.WriteConfigIni("[INSTALACAO]\nApiWebUrl=" + url + "/webapi\nApiWebToken=tk\nWebKey=" +
                      kWebKey + "\nRepositorioHttpPermitido=1\n");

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
       {"-Agendar download;", "DownloadArquivoHTTP", "Seguir com instalação;",
        "-Arquivo instalado;"})
    EXPECT_NE(log.find(passo), std::string::npos) << passo;
  EXPECT_TRUE(fs::exists(host.ExecDir() + "/Temp/Download/Zemor.old"));
  EXPECT_EQ(log.find("-Erro"), std::string::npos);
}

}  // namespace
}  // namespace velkor
