// The real host under its own load: seven services on a fresh demo installation, their
// first ticks at the same moment, short intervals, for a while. Races do not show every time:
// scripts/tsan runs the same five times over (VELKOR_CARGA_RODADAS) with a ThreadSanitizer
// build of the host; the whole suite runs it once.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <sstream>
#include <thread>

#include "db/connection.h"
#include "support/central_backup_server.h"
#include "support/credenciais.h"
#include "support/erros_do_log.h"
#include "support/firebird_server.h"
#include "support/host_process.h"
#include "support/http_server.h"

namespace velkor {
namespace {

using namespace std::chrono_literals;

constexpr const char* kServicos[] = {"VelkorArquivo",  "VelkorBackup",     "VelkorRegistro",
                                     "VelkorContabil", "VelkorNotificacao", "VelkorWhatsapp",
                                     "VelkorDFe"};
constexpr const char* kTipos[] = {"ttaArquivo",     "ttaBackup",      "ttaRegistro", "ttaContabil",
                                  "ttaNotificacao", "ttaApiWhatsapp", "ttaDFe"};
constexpr int kVerificacao = 6, kExecucao = 3;  // seconds
constexpr int kPrimeiroTickMs = 1000;

int FromEnvironment(const char* name, int fallback) {
  const char* text = std::getenv(name);
  return text && *text ? std::atoi(text) : fallback;
}

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

std::string TsanOptions() {
  const char* given = std::getenv("TSAN_OPTIONS");
  return given ? given : "";
}

// Short intervals for every service, and the outside peers on 127.0.0.1.
std::string ConfigIni(const testing::HttpTestServer& gateway, const testing::HttpTestServer& central,
                      const std::string& extra) {
  std::ostringstream ini;
  for (const char* tipo : kTipos)
    ini << "[" << tipo << "]\nTempoVerificacao=" << kVerificacao << "\nTempoExecucao=" << kExecucao
        << "\n\n";
  ini << "[INSTALACAO]\nWhatsGWUrl=" << gateway.Url() << "\nCentralHost=127.0.0.1\nCentralPorta="
      << central.Porta() << "\n\n"
      << extra;
  return ini.str();
}

// What one run shows of each service in the log.
struct Servico {
  std::size_t ticks, verificacoes, execucoes;
};

Servico DoLog(const std::string& log, const std::string& nome) {
  const std::string marca = "[" + nome + "] ";
  return {Count(log, marca + nome + ".TimerExecucaoTimer:"),
          Count(log, marca + "DataTarefa.VerificaTarefa:"),
          Count(log, marca + "DataTarefa.ExecutaTarefa:")};
}

std::string AroundFirst(const std::string& log, const std::string& what) {
  std::size_t at = log.find(what);
  if (at == std::string::npos) return {};
  std::size_t from = at > 3000 ? at - 3000 : 0;
  return log.substr(from, 4000);
}

// Points a connection at the run's main database (the installation's file by default).
using BancoDaRodada = std::function<void(Connection&)>;

// One run of the host on a fresh demo installation; extraIni is added to its Config.ini.
void Rodada(int segundos, const std::string& extraIni = "", const BancoDaRodada& banco = {}) {
  // The first tick, the start-up tick 0.6 s later, then one per execution interval; one
  // more for the timing of the last.
  const std::size_t maximoDeTicks =
      2 + std::size_t((segundos * 1000 - kPrimeiroTickMs - 600) / (kExecucao * 1000)) + 1;
  testing::HttpTestServer gateway, central;
  gateway.Responde(testing::RespostaDeTeste{200, "", R"({"result":"success"})"});
  central.Responde(
      testing::RespostaDeTeste{200, "", R"({"JsonData":"[]","Mensagem":"","Result":true})"});
  // The day's backup is uploaded (the cloud upload is on by default).
  testing::CentralBackupServer backup;
  testing::HostProcess host;
  ASSERT_EQ(host.Run("init --demo"), 0) << host.Output();
  host.WriteConfigIni(ConfigIni(gateway, central, extraIni));
  {
    Connection dados("ConTeste");
    if (banco)
      banco(dados);
    else
      dados.Params().Database = host.BaseDir() + "DADOS.FDB";
    dados.Execute(
        "UPDATE OR INSERT INTO CONFIG_PARAMETRO (PARAMETRO, VALOR) VALUES "
        "('VelkorBackupRdwPorta', ?) MATCHING (PARAMETRO)",
        {std::to_string(backup.Porta())});
  }
  const std::string relatorios = host.ExecDir() + "/../tsan";
  ASSERT_TRUE(host.Start({{"VELKOR_PRIMEIRO_TICK_MS", std::to_string(kPrimeiroTickMs)},
                          {"VELKOR_ESPACAMENTO_TICK_MS", "0"},
                          {"TSAN_OPTIONS", TsanOptions() + " log_path=" + relatorios + " exitcode=66"}}));
  std::this_thread::sleep_for(std::chrono::seconds(segundos));
  EXPECT_EQ(host.Run("ctl status"), 0);
  const std::string status = host.Output();
  EXPECT_EQ(host.Stop(), 0) << "a ThreadSanitizer build ends with 66 after a report";

  for (const auto& entry : std::filesystem::directory_iterator(host.ExecDir() + "/.."))
    if (entry.path().filename().string().rfind("tsan", 0) == 0)
      ADD_FAILURE() << testing::ReadFileBytes(entry.path().string());

  const std::string log = host.Log();
  EXPECT_EQ(testing::PrimeiroErroInesperado(log), std::string::npos) << AroundFirst(log, "-Erro");
  std::size_t ticks = 0;
  for (const char* nome : kServicos) {
    Servico s = DoLog(log, nome);
    ticks += s.ticks;
    EXPECT_GE(s.verificacoes, 1u) << nome;
    EXPECT_GE(s.execucoes, 1u) << nome;
    EXPECT_LE(s.ticks, maximoDeTicks) << nome;
    EXPECT_GE(s.ticks, 3u) << nome << ": the cadence keeps on";
  }
  // A tick of the demo installation writes some 20 KB of trace; a flood of failed ticks
  // would write far more than its share.
  EXPECT_LE(log.size(), ticks * 32 * 1024) << ticks << " ticks";
  std::cout << ticks << " ticks, " << log.size() << " bytes of log\n" << status;
}

TEST(HostLoadTest, SevenServicesStartingTogetherWorkWithoutErrors) {
  const int rodadas = FromEnvironment("VELKOR_CARGA_RODADAS", 1);
  const int segundos = FromEnvironment("VELKOR_CARGA_SEGUNDOS", 30);
  for (int rodada = 1; rodada <= rodadas; ++rodada) {
    SCOPED_TRACE("round " + std::to_string(rodada));
    Rodada(segundos);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// The same with the main database behind a Firebird server over TCP.
TEST(HostLoadTest, SevenServicesOverTcpWorkWithoutErrors) {
  testing::FirebirdServer server(testing::kUsuarioDoBanco, testing::kSenhaDoBanco);
  ASSERT_TRUE(server.Available()) << server.Error();
  auto noServidor = [&](Connection& conexao) { server.Aponta(conexao); };
  Rodada(FromEnvironment("VELKOR_CARGA_SEGUNDOS", 30), server.SecaoDados(), noServidor);
  Connection dados("ConTeste");
  noServidor(dados);
  EXPECT_EQ(dados.Select("SELECT COUNT(*) FROM CONFIG_EQUIPAMENTO_PC").Field(0).AsInteger(), 1)
      << "the services worked on the server's database, and registered the machine once";
  EXPECT_GT(dados.Select("SELECT COUNT(*) FROM TAREFA_AGENDAMENTO").Field(0).AsInteger(), 0);
}

}  // namespace
}  // namespace velkor
