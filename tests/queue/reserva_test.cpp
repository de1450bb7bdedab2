// Claims of work in the database: one owner per key across connections and threads, a
// lease that runs out, release with the owner, renewal by the heartbeat.

#include "queue/reserva.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <tuple>
#include <vector>

#include "db/connection.h"
#include "session/session.h"
#include "support/test_installation.h"

namespace velkor {
namespace {

class ReservaTest : public ::testing::Test {
 protected:
  Connection& Dados() { return install_.Dados(); }
  std::unique_ptr<Connection> OutraConexao() {
    auto connection = std::make_unique<Connection>("ConOutra");
    connection->Params() = ParametrosConexaoConfigurados("DADOS", "DADOS.FDB");
    connection->Connect();
    return connection;
  }
  std::int64_t Reservas() {
    return Dados().Select("SELECT COUNT(*) FROM VELKOR_RESERVA").Field(0).AsInteger();
  }

  testing::TestInstallation install_;
};

TEST_F(ReservaTest, AKeyHasOneOwnerUntilItsClaimGoes) {
  auto outra = OutraConexao();
  std::string dono;
  {
    std::optional<Reserva> minha = Reserva::Toma(Dados(), ChaveDoAgendamento(7), dono);
    ASSERT_TRUE(minha);
    EXPECT_FALSE(Reserva::Toma(*outra, ChaveDoAgendamento(7), dono));
    EXPECT_NE(dono.find("pid " + std::to_string(getpid())), std::string::npos) << dono;
    EXPECT_NE(dono.find(" até "), std::string::npos) << dono;
    // Another key, and the same number of another kind, are free.
    EXPECT_TRUE(Reserva::Toma(*outra, ChaveDoAgendamento(8), dono));
    EXPECT_TRUE(Reserva::Toma(*outra, ChaveDaMensagemWhatsapp(7), dono));
  }
  EXPECT_EQ(Reservas(), 0) << "every claim released with its owner";
  EXPECT_TRUE(Reserva::Toma(*outra, ChaveDoAgendamento(7), dono));
}

TEST_F(ReservaTest, AClaimWhoseLeaseRanOutIsTakenOverAndARenewedOneIsNot) {
  for (const auto& [chave, host, dono] : {std::tuple{"TAREFA_AGENDAMENTO:1", 41, "morto"},
                                          std::tuple{"TAREFA_AGENDAMENTO:2", 42, "vivo"}})
    Dados().Execute(
        "INSERT INTO VELKOR_RESERVA (CHAVE, ID_HOST, DONO, ATE) VALUES "
        "(?, ?, ?, DATEADD(SECOND, -1, CURRENT_TIMESTAMP))",
        {std::string(chave), host, std::string(dono)});
  Dados().Execute(  // host 42's heartbeat came; host 41's did not
      "UPDATE VELKOR_RESERVA SET ATE = DATEADD(SECOND, 60, CURRENT_TIMESTAMP) WHERE ID_HOST = 42");
  std::string dono;
  std::optional<Reserva> tomada = Reserva::Toma(Dados(), ChaveDoAgendamento(1), dono);
  EXPECT_TRUE(tomada) << "a dead host's claim expires";
  EXPECT_FALSE(Reserva::Toma(Dados(), ChaveDoAgendamento(2), dono));
  EXPECT_NE(dono.find("vivo"), std::string::npos) << dono;
}

// A worker frozen past its lease (a stopped process, a long stall) comes back after another
// took the key over: letting its claim go must not release the successor's.
TEST_F(ReservaTest, AWorkerThatOutlivedItsLeaseNeverReleasesItsSuccessorsClaim) {
  auto outra = OutraConexao();
  std::string dono;
  std::optional<Reserva> atrasada = Reserva::Toma(Dados(), ChaveDoAgendamento(9), dono);
  ASSERT_TRUE(atrasada);
  Dados().Execute("UPDATE VELKOR_RESERVA SET ATE = DATEADD(SECOND, -1, CURRENT_TIMESTAMP)");
  std::optional<Reserva> sucessora;
  std::thread outraThread([&] {  // another thread: the owner text names the thread too
    if (auto r = Reserva::Toma(*outra, ChaveDoAgendamento(9), dono)) sucessora.emplace(std::move(*r));
  });
  outraThread.join();
  ASSERT_TRUE(sucessora) << "an expired claim is taken over";
  atrasada.reset();
  EXPECT_EQ(Reservas(), 1) << "the successor still holds the key";
  EXPECT_FALSE(Reserva::Toma(Dados(), ChaveDoAgendamento(9), dono));
}

// The database goes away while a claim is held: its release fails, and the heartbeat lets it
// go once the database is back, instead of renewing it for as long as the host lives.
TEST_F(ReservaTest, AClaimWhoseReleaseFailedGoesAtTheNextBeatAndOnlyHeldOnesAreRenewed) {
  auto perdida = OutraConexao();
  std::string dono;
  {
    std::optional<Reserva> mantida = Reserva::Toma(Dados(), ChaveDoAgendamento(21), dono);
    ASSERT_TRUE(mantida);
    {
      std::optional<Reserva> orfa = Reserva::Toma(*perdida, ChaveDoAgendamento(22), dono);
      ASSERT_TRUE(orfa);
      perdida->Params().Database = "/nao/existe/DADOS.FDB";
      perdida->Disconnect();  // the release below cannot reach the database
    }
    EXPECT_EQ(Reservas(), 2);
    Dados().Execute("UPDATE VELKOR_RESERVA SET ATE = DATEADD(SECOND, 1, CURRENT_TIMESTAMP)");
    RenovaReservas(Dados(), 0);
    EXPECT_EQ(Reservas(), 1) << "the orphan went at the beat";
    EXPECT_EQ(Dados()
                  .Select("SELECT COUNT(*) FROM VELKOR_RESERVA WHERE CHAVE = ? AND "
                          "ATE > DATEADD(SECOND, 30, CURRENT_TIMESTAMP)",
                          {ChaveDoAgendamento(21)})
                  .Field(0)
                  .AsInteger(),
              1)
        << "the held one renewed by a lease";
  }
  EXPECT_EQ(Reservas(), 0);
}

TEST_F(ReservaTest, ThreadsRacingForOneKeyGetOneClaim) {
  constexpr int kThreads = 6;
  constexpr int kRodadas = 20;
  std::vector<std::unique_ptr<Connection>> conexoes;
  for (int i = 0; i < kThreads; ++i) conexoes.push_back(OutraConexao());
  for (int rodada = 0; rodada < kRodadas; ++rodada) {
    std::atomic<int> donos{0};
    std::atomic<bool> largada{false};
    std::vector<std::unique_ptr<Reserva>> obtidas(kThreads);  // held until every thread tried
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
      threads.emplace_back([&, i] {
        while (!largada) std::this_thread::yield();
        std::string dono;
        if (auto reserva = Reserva::Toma(*conexoes[i], ChaveDaMensagemWhatsapp(rodada), dono)) {
          obtidas[i] = std::make_unique<Reserva>(std::move(*reserva));
          ++donos;
        }
      });
    largada = true;
    for (auto& t : threads) t.join();
    EXPECT_EQ(donos, 1) << "round " << rodada;
  }
}

}  // namespace
}  // namespace velkor
