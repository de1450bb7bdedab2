#pragma once
// What every crash scenario shares: its rounds and their seeds, a random moment to kill the
// host at, the main database of a host's installation, the switches that keep the other
// services quiet, and the summary table printed when the runner ends.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "db/connection.h"
#include "support/host_process.h"

namespace velkor::testing {

// Rounds per scenario (VELKOR_CRASH_RODADAS, default 50) and the first round's seed
// (VELKOR_CRASH_SEED, default a random one); round N uses seed + N - 1, so
// VELKOR_CRASH_SEED=S VELKOR_CRASH_RODADAS=1 replays the round that printed seed S.
int RodadasDeQueda();
std::uint64_t SementeDaRodada(int rodada);

class Sorteio {
 public:
  explicit Sorteio(std::uint64_t semente) : gerador_(semente) {}
  std::chrono::milliseconds Entre(std::chrono::milliseconds de, std::chrono::milliseconds ate);

 private:
  std::mt19937_64 gerador_;
};

// The host's main database, for setting up and inspecting while the host is not running.
std::unique_ptr<Connection> DadosDoHost(const HostProcess& host);
void GravaParametro(Connection& dados, const std::string& nome, const std::string& valor);
// Every service but `ativo` (or those of `ativos`) skips its verification (its switch
// parameter is 0).
void SoEsteServico(Connection& dados, const std::string& ativo);
void SoEstesServicos(Connection& dados, const std::vector<std::string>& ativos);

// The host with short first ticks, as every round starts it.
[[nodiscard]] bool IniciaHost(HostProcess& host);
// SIGKILL, after the delay; false when the host had already ended by itself.
[[nodiscard]] bool MataHost(HostProcess& host, std::chrono::milliseconds depois);
// Lets the host run that long; false when it ended by itself meanwhile.
[[nodiscard]] bool HostRodaDurante(HostProcess& host, std::chrono::milliseconds tempo);
// Waits up to `limite` for `feito`, looking every 100 ms; false when the time ran out or the
// host ended by itself (host.Running() tells which).
[[nodiscard]] bool EsperaComHost(HostProcess& host, std::chrono::milliseconds limite,
                                 const std::function<bool()>& feito);

// A scenario's figures for the final summary, named, in their order.
using Numeros = std::vector<std::pair<std::string, long>>;
// Runs the scenario's rounds, 1 up to RodadasDeQueda(), stopping after the first that fails;
// then adds its line to the final summary: the rounds run, then what `numeros` reads.
void RodaCenario(const std::string& cenario, const std::function<void(int rodada)>& rodada,
                 const std::function<Numeros()>& numeros);

}  // namespace velkor::testing
