// The backup service killed at random moments while it uploads the day's backup to a
// central backup server on 127.0.0.1 in 1 MiB volumes, one schedule row per volume: after
// every kill the chain of rows goes on from where the server is (no volume skipped, no row
// marked done whose volume the server did not store), and once a run has gone to the end the
// server holds every volume, joined they give DADOS.FBK byte for byte, and no row is left.

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <thread>

#include "crash/crash_round.h"
#include "support/central_backup_server.h"
#include "support/dados_aleatorios.h"
#include "support/temp_dir.h"

namespace velkor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::CentralBackupServer;
using testing::HostProcess;

// About 6 MiB of archive: six or seven volumes.
constexpr int kLinhas = 360000;
constexpr int kQuedas = 3;

struct Contagem {
  long quedas = 0, antesDaUltima = 0, volumes = 0, chamadas = 0, duplicados = 0,
       linhasRepetidas = 0;
};

// The day's backup made by a tick, its upload left as the row it wrote; the archive.
std::string PreparaInstalacao(HostProcess& host, const CentralBackupServer& central) {
  EXPECT_EQ(host.Run("init --demo"), 0) << host.Output();
  host.WriteConfigIni(
      "[INSTALACAO]\nCentralHost=127.0.0.1\n\n[ttaBackup]\nTempoVerificacao=1\n"
      "TempoExecucao=1\n");
  {
    auto dados = testing::DadosDoHost(host);
    testing::SoEsteServico(*dados, "Backup");
    testing::GravaParametro(*dados, "VelkorBackupRdwPorta", std::to_string(central.Porta()));
    testing::GravaParametro(*dados, "BackupNuvemTamanho", "1");
    testing::InsereDadosAleatorios(*dados, kLinhas);
  }
  EXPECT_EQ(host.Run("tick VelkorBackup"), 0) << host.Output();
  const fs::path semana = fs::path(host.DailyBackupFolder());
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(semana, ec))
    if (entry.path().extension() == ".zip") return entry.path().string();
  ADD_FAILURE() << "no backup archive\n" << host.Log();
  return "";
}

// A row of the upload: the volume it sends (its file name) and whether it is done.
struct Linha {
  std::string volume;
  bool feita = false;
};

class Envio {
 public:
  Envio(HostProcess& host, const CentralBackupServer& central, const std::string& arquivo)
      : host_(host),
        central_(central),
        stem_(fs::path(arquivo).stem().string()),
        final_(stem_ + "P.zip") {}

  const std::string& Final() const { return final_; }

  std::vector<Linha> Linhas() const {
    std::vector<Linha> linhas;
    Dataset rows = testing::DadosDoHost(host_)->Select(
        "SELECT a.EXECUCAO, p.NOME, p.VSTRING FROM TAREFA_AGENDAMENTO a JOIN "
        "TAREFA_AGENDAMENTO_PARAMETRO p ON p.ID_AGENDAMENTO = a.ID_AGENDAMENTO WHERE a.COMANDO = "
        "'cmdBackupEnviarNuvem' AND p.NOME IN ('ID_BACKUP', 'ARQUIVO') ORDER BY a.ID_AGENDAMENTO");
    for (rows.First(); !rows.Eof(); rows.Next()) {
      Linha linha;
      linha.feita = !rows.Field(0).IsNull();
      // The first row names the backup, whose upload starts with the final volume.
      linha.volume = rows.Field(1).AsString() == "ID_BACKUP"
                         ? final_
                         : fs::path(rows.Field(2).AsString()).filename().string();
      linhas.push_back(linha);
    }
    return linhas;
  }

  // The volume's number: 0 for the final one, n for .z0n.
  static int Numero(const std::string& volume) {
    const std::string ext = fs::path(volume).extension().string();
    return ext == ".zip" ? 0 : std::stoi(ext.substr(2));
  }
  std::string Volume(int numero) const {
    char ext[8];
    std::snprintf(ext, sizeof ext, ".z%02d", numero);
    return numero == 0 ? final_ : stem_ + "P" + ext;
  }
  // The volumes' count beyond the final one as the server was told; -1 before any call.
  int Total() const {
    for (const auto& c : central_.Chamadas())
      if (c.Nome == final_) return c.Total;
    return -1;
  }
  bool Recebido(const std::string& volume) const { return central_.Recebidos().count(volume) > 0; }

  // What the rows say after a kill, against what the server holds.
  void Confere(const std::string& quando, Contagem& contagem) const {
    SCOPED_TRACE(quando);
    const std::vector<Linha> linhas = Linhas();
    ASSERT_FALSE(linhas.empty()) << "the upload's row is gone\n" << host_.Log();
    std::map<std::string, int> pendentes;
    for (const Linha& linha : linhas) {
      if (!linha.feita) {
        ++pendentes[linha.volume];
        continue;
      }
      EXPECT_TRUE(Recebido(linha.volume))
          << linha.volume << " marked sent, never stored by the server";
    }
    for (const auto& [volume, vezes] : pendentes) {
      if (vezes > 1) contagem.linhasRepetidas += vezes - 1;
      // A row to send volume n: the ones before it are on the server, and its file is there.
      for (int n = 0; n < Numero(volume); ++n)
        EXPECT_TRUE(Recebido(Volume(n))) << volume << " pending, " << Volume(n) << " skipped";
      if (Numero(volume) > 0) {
        EXPECT_TRUE(fs::exists(host_.ExecDir() + "/Temp/Nuvem/" + stem_ + "/" + volume))
            << volume << " pending, its file is gone";
      }
    }
    if (pendentes.empty()) {
      const int total = Total();
      ASSERT_GE(total, 0) << "no row left, nothing sent\n" << host_.Log();
      for (int n = 0; n <= total; ++n)
        EXPECT_TRUE(Recebido(Volume(n))) << "no row left, " << Volume(n) << " never sent";
    }
  }

 private:
  HostProcess& host_;
  const CentralBackupServer& central_;
  std::string stem_, final_;
};

// Until the server holds the last volume and no call has come for a few seconds.
void EsperaOFim(HostProcess& host, const CentralBackupServer& central, const Envio& envio) {
  std::size_t chamadas = central.Chamadas().size();
  int quietos = 0;
  for (int i = 0; i < 240 && host.WaitForExit(0s) == -2; ++i) {
    std::this_thread::sleep_for(500ms);
    const std::size_t agora = central.Chamadas().size();
    quietos = agora == chamadas ? quietos + 1 : 0;
    chamadas = agora;
    const int total = envio.Total();
    if (total >= 0 && envio.Recebido(envio.Volume(total)) && quietos >= 8) return;
  }
}

void Rodada(int rodada, Contagem& contagem) {
  const std::uint64_t semente = testing::SementeDaRodada(rodada);
  std::cout << "Upload round " << rodada << " seed " << semente << std::endl;
  SCOPED_TRACE("Upload round " + std::to_string(rodada) + " seed " + std::to_string(semente));
  testing::Sorteio sorteio(semente);
  CentralBackupServer central;
  HostProcess host;
  const std::string arquivo = PreparaInstalacao(host, central);
  if (::testing::Test::HasFailure()) return;
  Envio envio(host, central, arquivo);

  for (int i = 1; i <= kQuedas; ++i) {
    ASSERT_TRUE(testing::IniciaHost(host)) << host.ExitStatus() << "\n" << host.Log();
    ASSERT_TRUE(testing::MataHost(host, sorteio.Entre(300ms, 7000ms)))
        << "the host ended by itself\n"
        << host.Log();
    ++contagem.quedas;
    envio.Confere("after kill " + std::to_string(i), contagem);
    if (::testing::Test::HasFailure()) return;
  }
  contagem.antesDaUltima += long(central.Chamadas().size());
  ASSERT_TRUE(testing::IniciaHost(host)) << host.ExitStatus() << "\n" << host.Log();
  EsperaOFim(host, central, envio);
  EXPECT_EQ(host.Stop(), 0);

  for (const Linha& linha : envio.Linhas())
    EXPECT_TRUE(linha.feita) << linha.volume << ": its row is left\n" << host.Log();
  envio.Confere("after the last run", contagem);
  const int total = envio.Total();
  ASSERT_GE(total, 4) << "a backup of five volumes or more";
  for (int n = 0; n <= total; ++n) {
    const auto recebidos = central.Recebidos();
    const auto at = recebidos.find(envio.Volume(n));
    if (at == recebidos.end()) continue;  // failed above
    ++contagem.volumes;
    if (at->second > 1) ++contagem.duplicados;
  }
  contagem.chamadas += long(central.Chamadas().size());
  EXPECT_EQ(central.Conflitos(), 0) << "a volume sent again with other bytes";
  EXPECT_EQ(central.Testa(envio.Final()), 0) << "7zz t of the stored volumes";
  const std::string original = host.ExecDir() + "/fbk-original";
  ASSERT_EQ(testing::RunShell("unzip -p '" + arquivo + "' DADOS.FBK > '" + original + "'"), 0);
  EXPECT_TRUE(central.FbkRecebido(envio.Final()) == testing::ReadFileBytes(original))
      << "DADOS.FBK byte for byte";
}

TEST(NuvemCrash, EveryVolumeReachesTheServerAndTheChainGoesOnAfterKills) {
  Contagem contagem;
  testing::RodaCenario(
      "Upload", [&](int rodada) { Rodada(rodada, contagem); },
      [&] {
        return testing::Numeros{{"kills", contagem.quedas},
                                {"calls before the last start", contagem.antesDaUltima},
                                {"volumes", contagem.volumes},
                                {"calls", contagem.chamadas},
                                {"volumes sent twice", contagem.duplicados},
                                {"pending rows repeated", contagem.linhasRepetidas}};
      });
}

}  // namespace
}  // namespace velkor
