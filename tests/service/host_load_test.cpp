// The real host under its own load: seven services on a fresh demo installation, their
// first ticks at the same moment, short intervals, for a while, several times over (races
// do not show every time). scripts/tsan runs the same with a ThreadSanitizer build of the
// host.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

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

std::string ConfigIni(const std::string& gateway) {
  std::ostringstream ini;
  for (const char* tipo : kTipos)
    ini << "[" << tipo << "]\nTempoVerificacao=" << kVerificacao << "\nTempoExecucao=" << kExecucao
        << "\n\n";
  ini << "[INSTALACAO]\nWhatsGWUrl=" << gateway << "\n";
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

TEST(HostLoadTest, SevenServicesStartingTogetherWorkWithoutErrors) {
  const int rodadas = FromEnvironment("VELKOR_CARGA_RODADAS", 5);
  const int segundos = FromEnvironment("VELKOR_CARGA_SEGUNDOS", 30);
  // The first tick, the start-up tick 0.6 s later, then one per execution interval; one
  // more for the timing of the last.
  const std::size_t maximoDeTicks =
      2 + std::size_t((segundos * 1000 - kPrimeiroTickMs - 600) / (kExecucao * 1000)) + 1;

  for (int rodada = 1; rodada <= rodadas; ++rodada) {
    SCOPED_TRACE("round " + std::to_string(rodada));
    testing::HttpTestServer gateway;
    gateway.Responde(testing::RespostaDeTeste{200, "", R"({"result":"success"})"});
    testing::HostProcess host;
    ASSERT_EQ(host.Run("init --demo"), 0) << host.Output();
    host.WriteConfigIni(ConfigIni(gateway.Url()));
    const std::string relatorios = host.ExecDir() + "/../tsan";
    ASSERT_TRUE(host.Start({{"VELKOR_PRIMEIRO_TICK_MS", std::to_string(kPrimeiroTickMs)},
                            {"VELKOR_ESPACAMENTO_TICK_MS", "0"},
                            {"TSAN_OPTIONS", "log_path=" + relatorios + " exitcode=66"}}));
    std::this_thread::sleep_for(std::chrono::seconds(segundos));
    EXPECT_EQ(host.Stop(), 0) << "a ThreadSanitizer build ends with 66 after a report";

    for (const auto& entry : std::filesystem::directory_iterator(host.ExecDir() + "/.."))
      if (entry.path().filename().string().rfind("tsan", 0) == 0)
        ADD_FAILURE() << testing::ReadFileBytes(entry.path().string());

    const std::string log = host.Log();
    EXPECT_EQ(log.find("-Erro"), std::string::npos)
        << log.substr(log.find("-Erro") > 2000 ? log.find("-Erro") - 2000 : 0, 4000);
    std::size_t ticks = 0;
    for (const char* nome : kServicos) {
      Servico s = DoLog(log, nome);
      ticks += s.ticks;
      EXPECT_GE(s.verificacoes, 1u) << nome;
      EXPECT_GE(s.execucoes, 1u) << nome;
      EXPECT_LE(s.ticks, maximoDeTicks) << nome;
      EXPECT_GE(s.ticks, 3u) << nome << ": the cadence keeps on";
    }
    // An idle tick writes a few kilobytes; a flood of failed ticks would write far more.
    EXPECT_LE(log.size(), ticks * 24 * 1024 + 64 * 1024) << ticks << " ticks";
    std::cout << "round " << rodada << ": " << ticks << " ticks, " << log.size() << " bytes of log\n";
  }
}

}  // namespace
}  // namespace velkor
