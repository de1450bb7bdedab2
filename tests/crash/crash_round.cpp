#include "crash/crash_round.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <thread>

namespace velkor::testing {
namespace {

constexpr const char* kChaves[] = {"Arquivo",     "Backup",   "Registro", "Contabil",
                                   "Notificacao", "Whatsapp", "DFe"};

std::uint64_t SementeInicial() {
  static const std::uint64_t semente = []() -> std::uint64_t {
    const char* dada = std::getenv("VELKOR_CRASH_SEED");
    if (dada && *dada) return std::strtoull(dada, nullptr, 10);
    return (std::uint64_t(std::random_device{}()) << 16) ^ std::random_device{}();
  }();
  return semente;
}

// The runner and the hosts it starts keep the engine's lock tables in a folder of their own.
// A host killed inside the engine's shared trace mutex leaves it locked for every process
// that still maps the file (the runner does, for the whole run); with the machine's
// /tmp/firebird/ that would hang every other Firebird user on it, test suites included.
const std::string& PastaDeTravas() {
  static const std::string pasta = [] {
    char modelo[] = "/tmp/velkor-crash-travas-XXXXXX";
    const char* criada = ::mkdtemp(modelo);
    if (!criada) return std::string();
    ::setenv("FIREBIRD_LOCK", criada, 1);
    return std::string(criada);
  }();
  return pasta;
}
const bool kTravasProprias = !PastaDeTravas().empty();

using Linha = std::pair<std::string, Numeros>;
std::vector<Linha>& Linhas() {
  static std::vector<Linha> linhas;
  return linhas;
}

// The summary comes after every scenario, whatever failed.
class Resumo : public ::testing::Environment {
 public:
  void TearDown() override {
    if (kTravasProprias) std::filesystem::remove_all(PastaDeTravas());
    std::cout << "\nCrash summary (first seed " << SementeInicial() << ")\n";
    for (const auto& [cenario, numeros] : Linhas()) {
      std::cout << "  " << cenario;
      for (std::size_t i = cenario.size(); i < 12; ++i) std::cout << ' ';
      for (const auto& [nome, valor] : numeros) std::cout << "  " << nome << " " << valor;
      std::cout << "\n";
    }
  }
};
const auto* const kResumo = ::testing::AddGlobalTestEnvironment(new Resumo);

}  // namespace

int RodadasDeQueda() {
  const char* dadas = std::getenv("VELKOR_CRASH_RODADAS");
  const int rodadas = dadas && *dadas ? std::atoi(dadas) : 50;
  return rodadas > 0 ? rodadas : 50;
}

std::uint64_t SementeDaRodada(int rodada) { return SementeInicial() + std::uint64_t(rodada - 1); }

std::chrono::milliseconds Sorteio::Entre(std::chrono::milliseconds de,
                                         std::chrono::milliseconds ate) {
  std::uniform_int_distribution<long> d(de.count(), ate.count());
  return std::chrono::milliseconds(d(gerador_));
}

std::unique_ptr<Connection> DadosDoHost(const HostProcess& host) {
  auto dados = std::make_unique<Connection>("ConTeste");
  dados->Params().Database = host.BaseDir() + "DADOS.FDB";
  return dados;
}

void GravaParametro(Connection& dados, const std::string& nome, const std::string& valor) {
  dados.Execute(
      "UPDATE OR INSERT INTO CONFIG_PARAMETRO (PARAMETRO, VALOR) VALUES (?, ?) MATCHING "
      "(PARAMETRO)",
      {nome, valor});
}

void SoEsteServico(Connection& dados, const std::string& ativo) { SoEstesServicos(dados, {ativo}); }

void SoEstesServicos(Connection& dados, const std::vector<std::string>& ativos) {
  for (const char* chave : kChaves) {
    const bool ativo = std::find(ativos.begin(), ativos.end(), chave) != ativos.end();
    GravaParametro(dados, std::string("TarefaVerificacao") + chave + "Verificar",
                   ativo ? "1" : "0");
  }
}

bool IniciaHost(HostProcess& host) {
  return host.Start({{"VELKOR_PRIMEIRO_TICK_MS", "200"}, {"VELKOR_ESPACAMENTO_TICK_MS", "0"}});
}

bool MataHost(HostProcess& host, std::chrono::milliseconds depois) {
  std::this_thread::sleep_for(depois);
  // A host that ended by itself is a zombie until waited for: the signal finds it, and its
  // exit status tells.
  ::kill(host.Pid(), SIGKILL);
  return host.WaitForExit(std::chrono::seconds(30)) == -1;
}

bool HostRodaDurante(HostProcess& host, std::chrono::milliseconds tempo) {
  return host.WaitForExit(tempo) == -2;
}

bool EsperaComHost(HostProcess& host, std::chrono::milliseconds limite,
                   const std::function<bool()>& feito) {
  for (auto fim = std::chrono::steady_clock::now() + limite;
       std::chrono::steady_clock::now() < fim;) {
    if (feito()) return true;
    if (!HostRodaDurante(host, std::chrono::milliseconds(100))) return false;
  }
  return feito();
}

void RodaCenario(const std::string& cenario, const std::function<void(int rodada)>& rodada,
                 const std::function<Numeros()>& numeros) {
  long rodadas = 0;
  for (int n = 1; n <= RodadasDeQueda() && !::testing::Test::HasFailure(); ++n) {
    rodada(n);
    ++rodadas;
  }
  Numeros linha{{"rounds", rodadas}};
  for (const auto& numero : numeros()) linha.push_back(numero);
  Linhas().push_back({cenario, linha});
}

}  // namespace velkor::testing
