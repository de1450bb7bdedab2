// The disk full under the host: its log folder and its work folders (Temp, and the documents
// folder the day's backup goes to) each on a small tmpfs of their own, filled to the last
// byte while the backup and WhatsApp services run, then emptied again. The host never ends,
// reports the failed backup in the log while the log has room, and once there is room again
// makes the backup (which restores with `backup verify`), sends every message and logs
// again, with no log line glued to one the full disk cut short.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <vector>

#include "crash/crash_round.h"
#include "support/contagens.h"
#include "support/mensagens_pendentes.h"
#include "support/http_server.h"
#include "support/temp_dir.h"

namespace velkor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::HostProcess;
using testing::Ocorrencias;

constexpr int kMensagens = 50;
const std::string kFalhaDoBackup = "Não foi possível gerar o backup dos dados";
const std::string kBackupFeito = "-Local = ";

// A tmpfs of its own over a folder for the object's life, and a filler file that takes all
// of its space. The folder is unmounted lazily at the end, whatever the host still holds
// open there.
class DiscoPequeno {
 public:
  DiscoPequeno(std::string pasta, const std::string& tamanho) : pasta_(std::move(pasta)) {
    fs::create_directories(pasta_);
    if (::mount("tmpfs", pasta_.c_str(), "tmpfs", 0, ("size=" + tamanho).c_str()) == 0)
      montado_ = true;
    else
      erro_ = "mount -t tmpfs on " + pasta_ + ": " + std::strerror(errno);
  }
  ~DiscoPequeno() {
    if (montado_) ::umount2(pasta_.c_str(), MNT_DETACH);
  }
  DiscoPequeno(const DiscoPequeno&) = delete;
  DiscoPequeno& operator=(const DiscoPequeno&) = delete;

  bool Montado() const { return montado_; }
  const std::string& Erro() const { return erro_; }

  // Writes the filler until the file system refuses a single byte more.
  void Enche() const {
    const int fd = ::open(Enchimento().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << Enchimento() << ": " << std::strerror(errno);
    const std::vector<char> bloco(1 << 20, '\0');
    for (std::size_t tamanho = bloco.size(); tamanho > 0;)
      if (::write(fd, bloco.data(), tamanho) < 0) tamanho = errno == ENOSPC ? tamanho / 2 : 0;
    ::close(fd);
  }
  void Esvazia() const { fs::remove(Enchimento()); }

 private:
  std::string Enchimento() const { return pasta_ + "/enchimento"; }

  std::string pasta_, erro_;
  bool montado_ = false;
};

// Empty when this process may mount a tmpfs, else why not.
std::string SemMontagem() {
  testing::TempDir pasta;
  DiscoPequeno teste(pasta.Path() + "teste", "1m");
  return teste.Erro();
}

// Whether a log line starts at `at`: "dd/MM/yyyy hh:mm:ss.zzz: ".
bool InicioDeLinha(const std::string& log, std::size_t at) {
  static const std::string forma = "00/00/0000 00:00:00.000: ";
  if (at + forma.size() > log.size()) return false;
  for (std::size_t i = 0; i < forma.size(); ++i) {
    const char c = log[at + i];
    if (forma[i] == '0' ? (c < '0' || c > '9') : c != forma[i]) return false;
  }
  return true;
}

// Lines where a second line starts after the first's beginning: a line cut short with the
// next one glued to it.
std::vector<std::string> LinhasColadas(const std::string& log) {
  std::vector<std::string> coladas;
  for (std::size_t inicio = 0; inicio < log.size();) {
    std::size_t fim = log.find('\n', inicio);
    if (fim == std::string::npos) fim = log.size();
    for (std::size_t at = inicio + 1; at < fim; ++at)
      if (InicioDeLinha(log, at)) {
        coladas.push_back(log.substr(inicio, fim - inicio));
        break;
      }
    inicio = fim + 1;
  }
  return coladas;
}

struct Contagem {
  long logCheio = 0, falhasNoLog = 0, backups = 0, restaurados = 0, enviadas = 0, duplicadas = 0,
       coladas = 0;
};

void PreparaInstalacao(HostProcess& host, const testing::HttpTestServer& gateway) {
  ASSERT_EQ(host.Run("init --demo"), 0) << host.Output();
  host.WriteConfigIni(
      "[ttaBackup]\nTempoVerificacao=1\nTempoExecucao=4\n\n"
      "[ttaApiWhatsapp]\nTempoVerificacao=1\nTempoExecucao=1\n\n[INSTALACAO]\nWhatsGWUrl=" +
      gateway.Url() + "\n");
  auto dados = testing::DadosDoHost(host);
  testing::SoEstesServicos(*dados, {"Backup", "Whatsapp"});
  testing::GravaParametro(*dados, "CheckTarefaBackupNuvem", "0");
  testing::InsereMensagensPendentes(*dados, kMensagens);
}

// The end of the log, for a failure's message (the whole of it can be megabytes).
std::string UltimasLinhas(const std::string& log) {
  return log.size() > 4000 ? log.substr(log.size() - 4000) : log;
}

// Every backup SYSTEM_BACKUP names restores; how many there are.
long BackupsRestauram(HostProcess& host) {
  long restaurados = 0;
  Dataset registros = testing::DadosDoHost(host)->Select("SELECT DISTINCT PATH FROM SYSTEM_BACKUP");
  for (registros.First(); !registros.Eof(); registros.Next()) {
    const std::string caminho = registros.Field(0).AsString();
    EXPECT_EQ(host.Run("backup verify '" + caminho + "'"), 0) << caminho << "\n"
                                                              << host.Output() << "\n"
                                                              << UltimasLinhas(host.Log());
    ++restaurados;
  }
  return restaurados;
}

// Odd rounds also fill the log folder, a moment after the host starts (lines already there,
// the one being written cut short); even rounds leave the log room to report the failure.
void Rodada(int rodada, Contagem& contagem) {
  const std::uint64_t semente = testing::SementeDaRodada(rodada);
  const bool logEnche = rodada % 2 == 1;
  std::cout << "Disk full round " << rodada << " seed " << semente
            << (logEnche ? " (log full too)" : "") << std::endl;
  SCOPED_TRACE("Disk full round " + std::to_string(rodada) + " seed " + std::to_string(semente));
  testing::Sorteio sorteio(semente);
  testing::HttpTestServer gateway;
  gateway.Responde(testing::RespostaDeTeste{200, "", testing::kGatewayAceita});
  HostProcess host;
  PreparaInstalacao(host, gateway);
  if (::testing::Test::HasFatalFailure()) return;
  const DiscoPequeno log(host.ExecDir() + "/Log", "16m");
  const DiscoPequeno temp(host.ExecDir() + "/Temp", "128m");
  const DiscoPequeno documentos(host.Home() + "/Documents", "64m");
  for (const DiscoPequeno* disco : {&log, &temp, &documentos})
    ASSERT_TRUE(disco->Montado()) << disco->Erro();
  temp.Enche();
  documentos.Enche();

  ASSERT_TRUE(testing::IniciaHost(host)) << host.ExitStatus() << "\n" << UltimasLinhas(host.Log());
  if (logEnche) {
    ASSERT_TRUE(testing::HostRodaDurante(host, sorteio.Entre(300ms, 1500ms)))
        << "the host ended by itself\n"
        << UltimasLinhas(host.Log());
    log.Enche();
    ++contagem.logCheio;
    ASSERT_TRUE(testing::HostRodaDurante(host, sorteio.Entre(1000ms, 2500ms)))
        << "the host ended with its log folder full\n"
        << UltimasLinhas(host.Log());
  } else {
    const bool relatada = testing::EsperaComHost(
        host, 30s, [&] { return host.Log().find(kFalhaDoBackup) != std::string::npos; });
    ASSERT_TRUE(host.Running()) << "the host ended with the disk full\n"
                                << UltimasLinhas(host.Log());
    EXPECT_TRUE(relatada) << "the failed backup is in the log\n" << UltimasLinhas(host.Log());
    if (relatada) ++contagem.falhasNoLog;
  }
  ASSERT_TRUE(testing::HostRodaDurante(host, sorteio.Entre(0ms, 1000ms)))
      << "the host ended with the disk full\n"
      << UltimasLinhas(host.Log());

  const std::size_t logAntes = host.Log().size();
  for (const DiscoPequeno* disco : {&log, &temp, &documentos}) disco->Esvazia();
  const bool feito = testing::EsperaComHost(
      host, 60s, [&] { return host.Log().find(kBackupFeito) != std::string::npos; });
  ASSERT_TRUE(host.Running()) << "the host ended after the space came back\n"
                              << UltimasLinhas(host.Log());
  EXPECT_TRUE(feito) << "the backup is made once there is room\n" << UltimasLinhas(host.Log());
  const bool todas = testing::EsperaComHost(host, 60s, [&] {
    return testing::EnviosPorMensagem(gateway).size() == std::size_t(kMensagens);
  });
  ASSERT_TRUE(host.Running()) << "the host ended after the space came back\n"
                              << UltimasLinhas(host.Log());
  EXPECT_TRUE(todas) << testing::EnviosPorMensagem(gateway).size() << " messages sent";
  EXPECT_EQ(host.Stop(), 0);

  const std::string tudo = host.Log();
  EXPECT_GT(tudo.size(), logAntes) << "lines are logged again";
  const auto coladas = LinhasColadas(tudo);
  contagem.coladas += long(coladas.size());
  EXPECT_TRUE(coladas.empty()) << coladas.size() << " lines glued to a cut one, the first:\n"
                               << coladas.front();
  contagem.backups += long(Ocorrencias(tudo, kBackupFeito));
  const long restaurados = BackupsRestauram(host);
  EXPECT_GE(restaurados, 1) << "SYSTEM_BACKUP names the backup made";
  contagem.restaurados += restaurados;
  const testing::Envios envios =
      testing::ConfereMensagens(*testing::DadosDoHost(host), gateway, kMensagens);
  contagem.enviadas += envios.enviadas;
  contagem.duplicadas += envios.duplicadas;
}

TEST(DiscoCheioCrash, TheHostReportsAndWorksAgainWhenSpaceReturns) {
  if (const std::string sem = SemMontagem(); !sem.empty())
    GTEST_SKIP() << "a tmpfs cannot be mounted here (" << sem << "): needs root or CAP_SYS_ADMIN";
  Contagem contagem;
  testing::RodaCenario(
      "Disk full", [&](int rodada) { Rodada(rodada, contagem); },
      [&] {
        return testing::Numeros{
            {"log full", contagem.logCheio},       {"failures logged", contagem.falhasNoLog},
            {"backups made", contagem.backups},    {"backups restored", contagem.restaurados},
            {"messages sent", contagem.enviadas},  {"sent twice", contagem.duplicadas},
            {"glued log lines", contagem.coladas},
        };
      });
}

}  // namespace
}  // namespace velkor
