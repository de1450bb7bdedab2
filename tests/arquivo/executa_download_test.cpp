// The download operation: the methods tried by DownloadModo, the package fetched over HTTP
// into the download folder (an earlier one kept as ".old"), the executable copied from the
// central's share (a temporary folder here), the browser refused without a desktop session,
// the package installed at once or, when it cannot be, the installation row it leaves;
// refusals (an address outside the repository, a file without its signature, one too large)
// leave neither file nor row.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "arquivo/data_arquivo.h"
#include "arquivo/substituicao_host.h"
#include "common/folders.h"
#include "support/assinatura_de_teste.h"
#include "support/http_server.h"
#include "support/programa_de_teste.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "task/execucao.h"
#include "task/verificacao_fixture.h"

namespace velkor {
namespace {

using testing::HttpTestServer;
using testing::RespostaDeTeste;
using testing::ScopedEnv;

// The bytes the repository serves as the package. They begin with the ZIP local-header signature
// but are not a full archive, so the first test expects an installation row rather than an
// installed file.
constexpr const char* kPacote = "PK\x03\x04 pacote do Zemor";

class ExecutaDownloadTest : public testing::VerificacaoTest {
 protected:
  // Rewrites Config.ini with the repository at the test server's "/exec", a 2000 ms no-progress
  // limit, and a share template under the temporary folder with {HOST} still in it. The "plain
  // http not allowed" case passes no extra lines and is refused, which shows an earlier call's
  // extra settings are not kept.
  void Configura(const std::string& extra) {
    install_.WriteConfigIni("[INSTALACAO]\nRepositorioUrl=" + repositorio_.Url() +
                            "/exec\nDownloadSemProgressoMs=2000\nCompartilhamentoExec=" +
                            compartilhamento_.Path() + "mnt/{HOST}/Exec/\n" + extra);
  }
  // Order matters. Http is allowed first, then the server gets its handler, then the installation
  // starts, and only then is the test key placed in the executable folder. Signatures from the
  // test pair are accepted only once that key is there.
  void SetUp() override {
    Configura("RepositorioHttpPermitido=1\n");
    repositorio_.Responde(Repositorio());
    Start(10, 0);
    testing::InstalaChaveDeTeste(PastaExec());
  }

  // The repository: every path serves the package, "<path>.sig" its signature as Zemor.zip
  // (or as `nome`), "/404" nothing.
  static std::function<RespostaDeTeste(const testing::RequisicaoRecebida&)> Repositorio(
      const std::string& nome = "Zemor.zip") {
    // Signed once, when the handler is built, and captured by value. Every ".sig" request
    // therefore returns the same text: kPacote signed under `nome` at version 2.0.0.0.
    const std::string assinatura = testing::AssinaturaDe(kPacote, nome, "2.0.0.0");
    return [assinatura](const testing::RequisicaoRecebida& req) {
      // The query string is cut off before matching. A ".sig?token=…" request still gets the
      // signature, which the credentials test relies on.
      const std::string caminho = req.Caminho.substr(0, req.Caminho.find('?'));
      if (caminho.find("/404") != std::string::npos)
        return RespostaDeTeste{404, "", "", "text/plain"};
      // The size guard keeps substr from being called with a start beyond the string, which would
      // throw for paths shorter than four characters.
      if (caminho.size() > 4 && caminho.substr(caminho.size() - 4) == ".sig")
        return RespostaDeTeste{200, "", assinatura, "text/plain"};
      return RespostaDeTeste{200, "", kPacote, "application/zip"};
    };
  }

  // A fresh TDataArquivo on the installation's session for each call. With `modos` empty, the
  // tests rely on the DownloadModo parameter, which the refusal cases set through Parametro.
  bool Baixa(const std::string& arquivo, const std::string& url,
             const ModosDeDownload& modos = {}) {
    return TDataArquivo(install_.Session()).ComandoExecutaDownloadArquivo(arquivo, url, modos);
  }

  std::string Pacote() { return PastaExecTempDownload() + "Zemor.zip"; }

  // The parameters of the cmdArquivoInstalar row that Agendamentos returns. An empty map means no
  // row, so comparing with {} checks that nothing was scheduled.
  std::map<std::string, std::string> Instalacao() {
    Dataset row = Agendamentos(TComando::cmdArquivoInstalar);
    if (row.IsEmpty()) return {};
    return MapaDeParametros(
        static_cast<std::int32_t>(row.FieldByName("ID_AGENDAMENTO").AsInteger()));
  }

  // Another machine registered as the central, with the highest identifier so it wins.
  void Central(const std::string& nome, const std::string& ipv4) {
    // The static counter is never reset, even between tests. Each call gets a new ID (1001, 1002,
    // …) above every central inserted before it in the process.
    static int id = 1000;
    ++id;
    install_.Dados().Execute(
        "INSERT INTO CONFIG_EQUIPAMENTO_PC (ID_CONFIGEQUIP, SERVIDOR, PC_NOME, PC_CODIGO, PC_IPV4) "
        "VALUES (?, 1, ?, ?, ?)",
        {id, nome, "C" + std::to_string(id), ipv4});
  }
  // The central's executable as its share shows it under the host name.
  std::string NoCompartilhamento(const std::string& host) {
    // Mirrors the share template from Configura with {HOST} replaced by `host`. For "PC-CENTRAL"
    // this gives "<temp>/mnt/PC-CENTRAL/Exec/Zemor.exe".
    return compartilhamento_.Path() + "mnt/" + host + "/Exec/Zemor.exe";
  }

  testing::TempDir compartilhamento_;
  HttpTestServer repositorio_;
};

TEST_F(ExecutaDownloadTest, FetchesThePackageKeepsTheEarlierOneAndLeavesWhatDoesNotInstall) {
  std::filesystem::create_directories(PastaExecTempDownload());
  // An earlier package is put in place so that its rename to ".old" can be checked.
  testing::WriteFileBytes(Pacote(), "anterior");
  ASSERT_TRUE(Baixa("Zemor.exe", repositorio_.Url() + "/exec/v2/Zemor.zip"));
  // The last request is the ".sig" next to the package's path, so the signature is fetched after
  // the package.
  EXPECT_EQ(repositorio_.Ultima().Caminho, "/exec/v2/Zemor.zip.sig");
  EXPECT_EQ(testing::ReadFileBytes(Pacote()), kPacote);
  EXPECT_EQ(testing::ReadFileBytes(Pacote() + ".old"), "anterior");
  EXPECT_EQ(Instalacao(),
            (std::map<std::string, std::string>{{"ARQUIVO", "Zemor.exe"}, {"VERSAO", ""}}));
  // DownloadModo 0: the share is tried first; this machine holds the database, so it is the
  // central itself.
  EXPECT_TRUE(NoLog("-Equipamento central;"));
}

TEST_F(ExecutaDownloadTest, WithoutAnAddressThePackageComesFromTheRepository) {
  // With no address, the URL is built from RepositorioUrl and the package name: "Zemor.exe" gives
  // "/exec/Zemor.zip".
  ASSERT_TRUE(Baixa("Zemor.exe", "", {TDownloadModo::DowModHTTP}));
  EXPECT_EQ(repositorio_.Ultima().Caminho, "/exec/Zemor.zip.sig");
  // Http-only mode never tries the central's share.
  EXPECT_FALSE(NoLog("-Download pela rede"));
}

// Every case reconfigures and sets DownloadModo. Going by the case names, 0 tries the share and
// then http, 1 is the share only, and 3 is the browser only. Mode 2 is used for the checks on name
// and size.
TEST_F(ExecutaDownloadTest, RefusalsLeaveNeitherPackageNorRow) {
  struct Case {
    const char* nome;
    std::string arquivo, caminho, config, modo, linha;
  } cases[] = {
      {"plain http not allowed", "Zemor.exe", repositorio_.Url() + "/exec/Zemor.zip", "", "0",
       "-Endereço http não permitido (Config.ini, INSTALACAO, RepositorioHttpPermitido);"},
      {"not found", "Zemor.exe", repositorio_.Url() + "/exec/404", "RepositorioHttpPermitido=1\n",
       "0", "-Retorno = 404;"},
      {"share only", "Zemor.exe", repositorio_.Url() + "/exec/Zemor.zip",
       "RepositorioHttpPermitido=1\n", "1", "-Equipamento central;"},
      {"browser only", "Zemor.exe", repositorio_.Url() + "/exec/Zemor.zip",
       "RepositorioHttpPermitido=1\n", "3",
       "-Sem sessão gráfica (DISPLAY, WAYLAND_DISPLAY), navegador não disponível;"},
      {"a path in the name", "../Zemor.exe", repositorio_.Url() + "/exec/Zemor.zip",
       "RepositorioHttpPermitido=1\n", "2", "-Nome de arquivo recusado = ../Zemor.exe;"},
      {"larger than allowed", "Zemor.exe", repositorio_.Url() + "/exec/Zemor.zip",
       "RepositorioHttpPermitido=1\nDownloadTamanhoMaximo=10\n", "2",
       "-Arquivo maior que o máximo de 10 bytes (Config.ini, INSTALACAO, DownloadTamanhoMaximo);"},
  };
  // Both display variables are unset for the whole loop, so browser mode finds no graphic session.
  ScopedEnv semX("DISPLAY", nullptr), semWayland("WAYLAND_DISPLAY", nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nome);
    Configura(c.config);
    Parametro("DownloadModo", c.modo);
    marca_ = Log().size();  // each case's own lines
    EXPECT_FALSE(Baixa(c.arquivo, c.caminho));
    EXPECT_TRUE(NoLog(c.linha));
    EXPECT_FALSE(std::filesystem::exists(Pacote()));
  }
  // After all six refusals, no installation row may exist.
  EXPECT_EQ(Conta(TComando::cmdArquivoInstalar), 0u);
}

TEST_F(ExecutaDownloadTest, TheShareIsFoundByNameThenByAddressAndNeverLeftBehind) {
  struct Case {
    const char* nome;
    std::string host, ipv4, arquivoEm;  // arquivoEm: where the central's file lies, "" none
    bool baixado;
    std::string linha;
  } cases[] = {
      {"by name", "PC-CENTRAL", "10.1.2.3", NoCompartilhamento("PC-CENTRAL"), true,
       "-Origem = " + NoCompartilhamento("PC-CENTRAL") + ";"},
      {"by address when the name's folder is missing", "PC-CENTRAL", "10.1.2.3",
       NoCompartilhamento("10.1.2.3"), true,
       "-Pasta compartilhada não montada = " + compartilhamento_.Path() + "mnt/PC-CENTRAL/Exec/;"},
      {"not mounted", "PC-CENTRAL", "10.1.2.3", "", false,
       "-Arquivo para download não encontrado (Config.ini, INSTALACAO, CompartilhamentoExec);"},
      {"a name that climbs", "../fora", "", compartilhamento_.Path() + "fora/Exec/Zemor.exe", false,
       "-Pasta compartilhada não montada = " + compartilhamento_.Path() + "mnt/..-fora/Exec/;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nome);
    // The download folder is emptied per case, so the existence checks below see only this case's
    // copy.
    std::filesystem::remove_all(PastaExecTempDownload());
    // Each case inserts a new central with a higher ID, so it supersedes the one from the case
    // before.
    Central(c.host, c.ipv4);
    if (!c.arquivoEm.empty()) {
      testing::WriteFileBytes(c.arquivoEm, "executável da central");
      // The central's file gets its own ".sig" beside it, signed as 2.0.0.0. The copy is then
      // accepted only with that signature.
      testing::AssinaArquivo(c.arquivoEm, "2.0.0.0");
    }
    marca_ = Log().size();
    // In "a name that climbs", an unmodified substitution would give "mnt/../fora/Exec/Zemor.exe",
    // which is exactly where the file lies. The expected log shows the host turned into "..-fora"
    // instead, and with no IPv4 there is nothing else to try.
    EXPECT_EQ(Baixa("Zemor.exe", "", {TDownloadModo::DowModRede}), c.baixado);
    EXPECT_TRUE(NoLog(c.linha)) << LogDesde();
    const std::string copia = PastaExecTempDownload() + "Zemor.exe";
    EXPECT_EQ(std::filesystem::exists(copia), c.baixado);
    if (c.baixado) {
      EXPECT_EQ(testing::ReadFileBytes(copia), "executável da central");
      // Overwriting the copy and rereading the source proves the copy is a file of its own, not a
      // link to the central's file.
      testing::WriteFileBytes(copia, "alterado aqui");
      EXPECT_EQ(testing::ReadFileBytes(c.arquivoEm), "executável da central")
          << "the central's own file stays as it was";
      // The copy is not left under its temporary ".parcial" name.
      EXPECT_FALSE(std::filesystem::exists(copia + ".parcial"));
    }
    // Removes the folder above Exec ("mnt/<host>" or "fora"), so no later case finds this share.
    if (!c.arquivoEm.empty())
      std::filesystem::remove_all(std::filesystem::path(c.arquivoEm).parent_path().parent_path());
  }
  // Rows come only from the two cases that copied a file.
  EXPECT_EQ(Conta(TComando::cmdArquivoInstalar), 2u) << "one row per copied file";
}

TEST_F(ExecutaDownloadTest, WithoutTheCentralsShareDownloadModoZeroFetchesOverHttp) {
  // A central is registered but nothing is in its share, so mode 0 falls through to http.
  Central("PC-CENTRAL", "10.1.2.3");
  ASSERT_TRUE(Baixa("Zemor.exe", repositorio_.Url() + "/exec/Zemor.zip"));
  EXPECT_TRUE(
      NoLog("-Arquivo para download não encontrado (Config.ini, INSTALACAO, "
            "CompartilhamentoExec);"));
  EXPECT_EQ(testing::ReadFileBytes(Pacote()), kPacote);
}

TEST_F(ExecutaDownloadTest, WithADisplayTheBrowserFailsCleanlyWithoutOpenerOrWebAddress) {
  // The first case expects xdg-open to fail to start, which holds only where it is absent.
  if (std::filesystem::exists("/usr/bin/xdg-open")) GTEST_SKIP() << "xdg-open is installed";
  testing::TempDir home;
  std::filesystem::create_directories(home.Path() + "Downloads");
  // DISPLAY passes the graphic-session check, and HOME points at an empty Downloads folder, so no
  // earlier download is found.
  ScopedEnv display("DISPLAY", ":97"), casa("HOME", home.Path());
  struct Case {
    std::string caminho, linha;
  } cases[] = {
      {repositorio_.Url() + "/exec/Zemor.zip", "-Navegador não aberto = /usr/bin/xdg-open ("},
      {"file:///etc/passwd", "-Endereço recusado para o navegador = file:///etc/passwd;"},
      {"https://outro.example/exec/Zemor.zip",
       "-Endereço fora do repositório = https://outro.example/exec/Zemor.zip "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caminho);
    marca_ = Log().size();
    EXPECT_FALSE(Baixa("Zemor.exe", c.caminho, {TDownloadModo::DowModNavegador}));
    EXPECT_TRUE(NoLog(c.linha)) << LogDesde();
    EXPECT_FALSE(std::filesystem::exists(PastaExecTempDownload() + "Zemor.zip"));
  }
}

// A package the user already fetched with the browser is brought into the download folder
// and installed; no browser is opened for it.
TEST_F(ExecutaDownloadTest, ThePackageAlreadyInTheUsersDownloadsIsInstalled) {
  testing::TempDir home, conteudo;
  ScopedEnv display("DISPLAY", ":97"), casa("HOME", home.Path());
  testing::BuildTestProgram(PastaExec() + "Zemor.exe", "1.0.0.0");
  testing::BuildTestProgram(conteudo / "Zemor.exe", "2.0.0.0");
  // The archive's file name holds a literal "%20". The URL below writes it as "%2520", which
  // decodes once to "%20", and that match is how the file in Downloads is found for that URL.
  const std::string zip = "cd '" + conteudo.Path() + "' && mkdir -p '" + home.Path() +
                          "Downloads' && zip -q '" + home.Path() + "Downloads/Zemor%201.zip' Zemor.exe";
  ASSERT_EQ(testing::RunShell(zip), 0);
  // Signed under the name "Zemor.zip" rather than its own file name.
  testing::AssinaArquivo(home.Path() + "Downloads/Zemor%201.zip", "2.0.0.0", "Zemor.zip");
  ASSERT_TRUE(Baixa("Zemor.exe", repositorio_.Url() + "/exec/pacotes/Zemor%25201.zip",
                    {TDownloadModo::DowModNavegador}));
  EXPECT_TRUE(NoLog("-Arquivo download anterior existente = " + home.Path() +
                    "Downloads/Zemor%201.zip;"));
  EXPECT_TRUE(NoLog("-Arquivo instalado;"));
  EXPECT_EQ(testing::ReadFileBytes(PastaExec() + "Zemor.exe"),
            testing::ReadFileBytes(conteudo / "Zemor.exe"));
  // Installed at once, so no row is left, and the repository never receives a request.
  EXPECT_EQ(Conta(TComando::cmdArquivoInstalar), 0u);
  EXPECT_TRUE(repositorio_.Requisicoes().empty());
}

TEST_F(ExecutaDownloadTest, AnAddressOutsideTheRepositoryIsNeverFetched) {
  const std::string base = repositorio_.Url();
  // The port is the text after the last colon; outraPorta is that port plus one.
  const std::string porta = base.substr(base.rfind(':') + 1);
  const std::string outraPorta = std::to_string(std::stoi(porta) + 1);
  // The list covers a path outside "/exec", "/exec" itself, the lookalike prefix "/execucao", dot
  // segments both literal and percent-encoded, another host, another port, https on the same port
  // and ftp. Each must be refused before any request.
  for (const std::string& url :
       {base + "/outra/Zemor.zip", base + "/exec", base + "/execucao/Zemor.zip",
        base + "/exec/../outra/Zemor.zip", base + "/exec/%2e%2e/outra/Zemor.zip",
        base + "/exec/..%2Foutra/Zemor.zip", "http://127.0.0.2:" + porta + "/exec/Zemor.zip",
        "http://127.0.0.1:" + outraPorta + "/exec/Zemor.zip",
        "https://127.0.0.1:" + porta + "/exec/Zemor.zip",
        std::string("ftp://127.0.0.1/exec/Zemor.zip")}) {
    SCOPED_TRACE(url);
    marca_ = Log().size();
    EXPECT_FALSE(Baixa("Zemor.exe", url, {TDownloadModo::DowModHTTP}));
    EXPECT_TRUE(NoLog("-Endereço fora do repositório = ")) << LogDesde();
  }
  EXPECT_TRUE(repositorio_.Requisicoes().empty());
  // The web API's site is the maker's too.
  Configura("RepositorioHttpPermitido=1\nApiWebUrl=" + base + "/webapi\n");
  EXPECT_TRUE(Baixa("Zemor.exe", base + "/arquivos/Zemor.zip", {TDownloadModo::DowModHTTP}));
}

TEST_F(ExecutaDownloadTest, AFileWithoutAValidSignatureIsRemovedAndLeavesNoRow) {
  struct Case {
    const char* nome;
    std::function<RespostaDeTeste(const testing::RequisicaoRecebida&)> repositorio;
    std::string linha;
  } cases[] = {
      {"no signature published",
       [](const testing::RequisicaoRecebida& req) {
         // Only signature requests return 404; the package itself is served.
         return req.Caminho.find(".sig") != std::string::npos
                    ? RespostaDeTeste{404, "", "", "text/plain"}
                    : RespostaDeTeste{200, "", kPacote, "application/zip"};
       },
       "-Assinatura ausente = "},
      {"another file's signature", Repositorio("Outro.zip"),
       "-Assinatura de outro arquivo = Outro.zip, esperado Zemor.zip;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nome);
    // The handler is swapped per case. The fixture is rebuilt for each test, so it is not
    // restored.
    repositorio_.Responde(c.repositorio);
    marca_ = Log().size();
    EXPECT_FALSE(Baixa("Zemor.exe", "", {TDownloadModo::DowModHTTP}));
    EXPECT_TRUE(NoLog(c.linha)) << LogDesde();
    EXPECT_FALSE(std::filesystem::exists(Pacote()));
    // Neither the package nor a ".sig" may be left behind.
    EXPECT_FALSE(std::filesystem::exists(Pacote() + ".sig"));
  }
  EXPECT_EQ(Conta(TComando::cmdArquivoInstalar), 0u);
}

// Credentials in a row's address never reach the log.
TEST_F(ExecutaDownloadTest, AnAddressIsLoggedWithoutItsCredentials) {
  const std::string base = repositorio_.Url();
  const std::string comSenha =
      "http://usuario:segredo1@" + base.substr(7) + "/exec/Zemor.zip?token=segredo2&v=2";
  ASSERT_TRUE(Baixa("Zemor.exe", comSenha, {TDownloadModo::DowModHTTP}));
  // Neither the password nor any query value may appear anywhere in the log.
  EXPECT_EQ(Log().find("segredo"), std::string::npos) << Log();
  // The user part is gone and each query value is masked as "***", while the parameter names stay.
  EXPECT_TRUE(NoLog("-URL = " + base + "/exec/Zemor.zip?token=***&v=***;"));
  // The server still receives the real query on the ".sig" request; only the log is masked.
  EXPECT_EQ(repositorio_.Ultima().Caminho, "/exec/Zemor.zip.sig?token=segredo2&v=2");
}

TEST_F(ExecutaDownloadTest, ACopyFromTheShareOverTheSizeLimitIsRefused) {
  Configura("RepositorioHttpPermitido=1\nDownloadTamanhoMaximo=5\n");
  // A central with no IPv4, so only its name's folder is looked at.
  Central("PC-CENTRAL", "");
  testing::WriteFileBytes(NoCompartilhamento("PC-CENTRAL"), "executável da central");
  testing::AssinaArquivo(NoCompartilhamento("PC-CENTRAL"), "2.0.0.0");
  // The share file is far longer than the 5-byte limit, so the copy is refused before it is made.
  EXPECT_FALSE(Baixa("Zemor.exe", "", {TDownloadModo::DowModRede}));
  EXPECT_TRUE(NoLog(
      "-Arquivo de origem maior que o máximo de 5 bytes = " + NoCompartilhamento("PC-CENTRAL") +
      " (Config.ini, INSTALACAO, DownloadTamanhoMaximo);"))
      << LogDesde();
  EXPECT_FALSE(std::filesystem::exists(PastaExecTempDownload() + "Zemor.exe"));
}

// The packaged host (its executable folder holds only a link to it) is updated by the
// package manager: its own file is not even fetched.
TEST_F(ExecutaDownloadTest, ThePackagedHostsOwnFileIsNotFetched) {
  // The link makes the host entry in the executable folder resolve to the running test binary.
  // HostDoGerenciadorDePacotes fills `executavel` and returns false when that binary's folder is
  // writable by this user.
  std::filesystem::create_symlink("/proc/self/exe", PastaExec() + "VelkorServiceRDW");
  std::string executavel;
  if (!HostDoGerenciadorDePacotes(executavel))
    GTEST_SKIP() << "the test executable's folder is writable by this user: " << executavel;
  EXPECT_TRUE(Baixa("VelkorServiceRDW.exe", repositorio_.Url() + "/exec/VelkorServiceRDW.zip"));
  EXPECT_TRUE(
      NoLog("-O executável do host é atualizado pelo gerenciador de pacotes, não pelo serviço = "));
  // The refusal happens before any request and leaves no row.
  EXPECT_TRUE(repositorio_.Requisicoes().empty());
  EXPECT_EQ(Conta(TComando::cmdArquivoInstalar), 0u);
}

}  // namespace
}  // namespace velkor
