// The backup service killed at random moments while it makes the day's backup again over the
// archive of an earlier one (gbak, the archive, the rotation): after every kill the archives
// in the folder, the previous one or its ".old", restore with `backup verify`, and every file
// SYSTEM_BACKUP names is there and restores.

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <thread>

#include "crash/crash_round.h"
#include "support/contagens.h"
#include "support/dados_aleatorios.h"

namespace velkor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::HostProcess;
using testing::Ocorrencias;

// Kills per round, after which one run is left to finish its backup.
constexpr int kQuedas = 3;
// A finished backup adds this text to the log, so a growing count of it means a backup was made.
const std::string kLocal = "-Local = ";

struct Contagem {
  // durante counts kills before the killed run logged kLocal, soOld counts checks that found a
  // .old and no .zip, and verificacoes counts distinct `backup verify` runs.
  long quedas = 0, durante = 0, verificacoes = 0, soOld = 0, backups = 0;
};

void PreparaInstalacao(HostProcess& host) {
  ASSERT_EQ(host.Run("init --demo"), 0) << host.Output();
  host.WriteConfigIni("[ttaBackup]\nTempoVerificacao=1\nTempoExecucao=1\n");
  auto dados = testing::DadosDoHost(host);
  // Only the Backup service verifies, the cloud backup parameter is 0, and 40000 random rows are
  // inserted before any backup is taken.
  testing::SoEsteServico(*dados, "Backup");
  testing::GravaParametro(*dados, "CheckTarefaBackupNuvem", "0");
  testing::InsereDadosAleatorios(*dados, 40000);
}

// The day's backup is due again, with no attempt counted against it.
void BackupDevido(HostProcess& host) {
  auto dados = testing::DadosDoHost(host);
  // Execution rows go first, selected through the schedules of cmdBackupExecutar; EXECUCAO of
  // those schedules is then cleared.
  dados->Execute(
      "DELETE FROM TAREFA_AGENDAMENTO_EXECUCAO WHERE ID_AGENDAMENTO IN (SELECT ID_AGENDAMENTO "
      "FROM TAREFA_AGENDAMENTO WHERE COMANDO = 'cmdBackupExecutar')");
  dados->Execute(
      "UPDATE TAREFA_AGENDAMENTO SET EXECUCAO = NULL WHERE COMANDO = 'cmdBackupExecutar'");
}

// Results of `backup verify` are cached per path for one Confere only. A file found in the folder
// and also named by SYSTEM_BACKUP is then verified, and counted, once.
class Arquivos {
 public:
  Arquivos(HostProcess& host, Contagem& contagem) : host_(host), contagem_(contagem) {}

  // Every archive of the folder and every file SYSTEM_BACKUP names restores.
  void Confere(const std::string& quando) {
    SCOPED_TRACE(quando);
    const fs::path semana = fs::path(host_.DailyBackupFolder());
    bool zip = false, old = false;
    for (const auto& entry : fs::directory_iterator(semana)) {
      const std::string ext = entry.path().extension().string();
      // Only .zip and .old entries are checked; the conditional picks which flag the assignment
      // sets.
      if (ext != ".zip" && ext != ".old") continue;
      (ext == ".zip" ? zip : old) = true;
      EXPECT_TRUE(Restaura(entry.path().string())) << entry.path() << "\n" << host_.Output();
    }
    EXPECT_TRUE(zip || old) << "neither the archive nor its .old is left";
    // The folder can hold a .old with no .zip; the check passes and the case is counted.
    if (!zip) ++contagem_.soOld;
    Dataset registros =
        testing::DadosDoHost(host_)->Select("SELECT DISTINCT PATH FROM SYSTEM_BACKUP");
    for (registros.First(); !registros.Eof(); registros.Next()) {
      const std::string caminho = registros.Field(0).AsString();
      // A named path that is gone is a failure, and no verify is run on it.
      if (!fs::exists(caminho)) {
        ADD_FAILURE() << "SYSTEM_BACKUP names " << caminho << ", which is gone";
        continue;
      }
      EXPECT_TRUE(Restaura(caminho)) << caminho << "\n" << host_.Output();
    }
    // The cache is dropped so the next Confere verifies again after the host may have rewritten
    // the same paths.
    verificados_.clear();
  }

 private:
  bool Restaura(const std::string& arquivo) {
    // try_emplace stores false only for a path not seen yet. novo then runs verify once, and an
    // existing entry returns its stored result.
    auto [at, novo] = verificados_.try_emplace(arquivo, false);
    if (novo) {
      ++contagem_.verificacoes;
      at->second = host_.Run("backup verify '" + arquivo + "'") == 0;
    }
    return at->second;
  }

  HostProcess& host_;
  Contagem& contagem_;
  std::map<std::string, bool> verificados_;
};

void Rodada(int rodada, Contagem& contagem) {
  const std::uint64_t semente = testing::SementeDaRodada(rodada);
  std::cout << "Backup round " << rodada << " seed " << semente << std::endl;
  SCOPED_TRACE("Backup round " + std::to_string(rodada) + " seed " + std::to_string(semente));
  testing::Sorteio sorteio(semente);
  HostProcess host;
  PreparaInstalacao(host);
  // ASSERTs inside PreparaInstalacao only leave that function, so the round checks for a fatal
  // failure itself.
  if (::testing::Test::HasFatalFailure()) return;
  const auto inicio = std::chrono::steady_clock::now();
  // This backup's length sets the kill window below.
  ASSERT_EQ(host.Run("tick VelkorBackup"), 0) << host.Output();
  // A kill lands anywhere from the start-up to somewhat past the end of a backup.
  const auto duracao = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - inicio);
  Arquivos arquivos(host, contagem);
  arquivos.Confere("the first backup");

  for (int i = 1; i <= kQuedas; ++i) {
    BackupDevido(host);
    const std::size_t antes = Ocorrencias(host.Log(), kLocal);
    ASSERT_TRUE(testing::IniciaHost(host)) << host.ExitStatus() << "\n" << host.Log();
    // The delay is drawn between 0 and 1.5 times the first backup's duration: a 4000 ms first
    // backup gives kills up to 6000 ms after start.
    ASSERT_TRUE(testing::MataHost(host, sorteio.Entre(0ms, duracao + duracao / 2)))
        << "the host ended by itself\n"
        << host.Log();
    ++contagem.quedas;
    // No new kLocal line since the start means the kill came before this run logged a finished
    // backup.
    if (Ocorrencias(host.Log(), kLocal) == antes) ++contagem.durante;
    arquivos.Confere("after kill " + std::to_string(i));
    // Non-fatal failures from Confere also stop the round, and RodaCenario then starts no further
    // round.
    if (::testing::Test::HasFailure()) return;
  }
  BackupDevido(host);
  const std::size_t feitos = Ocorrencias(host.Log(), kLocal);
  ASSERT_TRUE(testing::IniciaHost(host)) << host.ExitStatus() << "\n" << host.Log();
  int saida = -2;
  // WaitForExit returns -2 while the host runs; this polls each second, up to 180 times, until the
  // log gains kLocal or the host ends.
  for (int i = 0; i < 180 && saida == -2 && Ocorrencias(host.Log(), kLocal) == feitos; ++i)
    saida = host.WaitForExit(1s);
  // Still -2 means the host never ended by itself; the 180 s running out without a backup is
  // caught by the check below.
  ASSERT_EQ(saida, -2) << "the host ended by itself\n" << host.Log();
  EXPECT_EQ(host.Stop(), 0);
  EXPECT_GT(Ocorrencias(host.Log(), kLocal), feitos) << "the last run made its backup\n"
                                                     << host.Log();
  // All kLocal lines of this round's log are added, so backups finished by killed runs count too.
  contagem.backups += long(Ocorrencias(host.Log(), kLocal));
  arquivos.Confere("after the last run");
}

TEST(BackupCrash, ThePreviousArchiveAndTheRecordedOneAlwaysRestore) {
  Contagem contagem;
  // The lambda reads contagem after the rounds, so the summary sums every round.
  testing::RodaCenario(
      "Backup", [&](int rodada) { Rodada(rodada, contagem); },
      [&] {
        return testing::Numeros{{"kills", contagem.quedas},
                                {"before the archive was done", contagem.durante},
                                {"backups made", contagem.backups},
                                {"archive absent, .old kept", contagem.soOld},
                                {"verifies", contagem.verificacoes}};
      });
}

}  // namespace
}  // namespace velkor
