// The hosts of one database as this host sees them through its heartbeat: rows of other
// hosts are written as their heartbeats would write them.

#include "session/presenca.h"

#include <gtest/gtest.h>

#include "common/machine.h"
#include "db/connection.h"
#include "session/equipamento.h"
#include "session/session.h"
#include "support/test_installation.h"
#include "support/todays_log.h"
#include "task/data_tarefa.h"

namespace velkor {
namespace {

using testing::NoLog;

// The presence object comes from DoProcesso(), so it is shared by every test in the process. The
// fixture must end it after each test so that nothing carries over from one test to the next.
class PresencaTest : public ::testing::Test {
 protected:
  // Encerra deletes this host's VELKOR_HOST row, as the first test's COUNT(*) of 0 shows. It also
  // clears the state, so the next test's first Situacao() reports nothing registered.
  void TearDown() override { PresencaHost::DoProcesso().Encerra(install_.Dados()); }

  // Another host's row: started `inicio` seconds ago (negative: earlier than this one),
  // seen `visto` seconds ago.
  void OutroHost(int id, const std::string& codigo, bool central, int inicio, int visto) {
    // Name, pid and folder are fixed because the log texts below quote them. INICIO and VISTO are
    // offsets from the database clock: a `visto` of -600 puts the last beat ten minutes back.
    install_.Dados().Execute(
        "INSERT INTO VELKOR_HOST (ID_HOST, PC_CODIGO, PC_NOME, MAQUINA, PID, PASTA_EXEC, CENTRAL, "
        "PAPEL, INICIO, VISTO) VALUES (?, ?, 'CAIXA-02', 'm/b', 4242, '/opt/velkor/Exec/', ?, 'x', "
        "DATEADD(SECOND, ?, CURRENT_TIMESTAMP), DATEADD(SECOND, ?, CURRENT_TIMESTAMP))",
        {id, codigo, central ? 1 : 0, inicio, visto});
  }
  // Runs one heartbeat against the database, then returns the state that beat computed. `central`
  // defaults to true, matching the Registra calls in these tests.
  SituacaoPresenca Bate(bool central = true) {
    PresencaHost::DoProcesso().Batida(install_.Dados(), central, "banco de dados local");
    return PresencaHost::DoProcesso().Situacao();
  }

  testing::TestInstallation install_{true};
};

// With a single row, which is this host's own, the host may work and also counts as the central.
// Encerra then leaves the table empty.
TEST_F(PresencaTest, AHostAloneWorksAndIsTheCentral) {
  EXPECT_FALSE(PresencaHost::DoProcesso().Situacao().registrado) << "nothing before the first beat";
  PresencaHost::DoProcesso().Registra(install_.Dados(), "AAAA0001", true, "banco de dados local");
  SituacaoPresenca s = PresencaHost::DoProcesso().Situacao();
  EXPECT_TRUE(s.registrado);
  EXPECT_TRUE(s.PodeTrabalhar());
  EXPECT_TRUE(s.EhCentral());
  ASSERT_EQ(s.hosts.size(), 1u);
  EXPECT_TRUE(s.hosts[0].esteHost);
  EXPECT_EQ(s.hosts[0].pid, getpid());
  PresencaHost::DoProcesso().Encerra(install_.Dados());
  EXPECT_EQ(install_.Dados().Select("SELECT COUNT(*) FROM VELKOR_HOST").Field(0).AsInteger(), 0);
}

// One other host's row, and what this host should conclude after one beat with that row present.
struct OutroCaso {
  std::string name;
  std::string codigo;  // "" = this host's code
  bool central;
  int inicio, visto;   // seconds from now
  bool podeTrabalhar, ehCentral;
};

// The cases cover each combination of code and age. A live row with this host's code that started
// earlier stops this host from working. A live earlier central with another code only takes the
// central role away. A row last seen 600 seconds ago counts as gone. Later hosts and non-central
// rows change nothing.
TEST_F(PresencaTest, WhoWasFirstAmongTheLiveHostsWorks) {
  const std::vector<OutroCaso> cases = {
      {"same code, earlier, live", "", false, -100, -1, false, false},
      {"same code, later", "", false, +100, -1, true, true},
      {"same code, earlier, gone past the lease", "", false, -100, -600, true, true},
      {"other code, earlier central", "BBBB0002", true, -100, -1, true, false},
      {"other code, later central", "BBBB0002", true, +100, -1, true, true},
      {"other code, earlier central gone", "BBBB0002", true, -100, -600, true, true},
      {"other code, earlier client", "BBBB0002", false, -100, -1, true, true},
  };
  // Registered once, before the loop; each round then runs one beat against a different single
  // foreign row.
  PresencaHost::DoProcesso().Registra(install_.Dados(), "AAAA0001", true, "banco de dados local");
  int id = 900;
  for (const OutroCaso& c : cases) {
    SCOPED_TRACE(c.name);
    // The delete removes only the rows this loop inserts, which have ids 901 and up. The previous
    // case's row therefore cannot affect the next case.
    install_.Dados().Execute("DELETE FROM VELKOR_HOST WHERE ID_HOST >= 900");
    OutroHost(++id, c.codigo.empty() ? "AAAA0001" : c.codigo, c.central, c.inicio, c.visto);
    SituacaoPresenca s = Bate();
    EXPECT_EQ(s.PodeTrabalhar(), c.podeTrabalhar);
    EXPECT_EQ(s.EhCentral(), c.ehCentral);
    // For a central role, CentralEmAtividade must agree with EhCentral after the same beat.
    EXPECT_EQ(CentralEmAtividade(PapelEquipamento{true, "x"}), c.ehCentral);
  }
  EXPECT_TRUE(NoLog("-Equipamento AAAA0001 já em uso por CAIXA-02 (código AAAA0001, pid 4242, "
                    "/opt/velkor/Exec/): este host não executa tarefas deste equipamento"));
  EXPECT_TRUE(NoLog("-Equipamento AAAA0001 livre: este host volta a executar tarefas;"));
  EXPECT_TRUE(NoLog("-Outro equipamento central ativo: CAIXA-02 (código BBBB0002"));
  EXPECT_TRUE(NoLog("assume as tarefas do central;"));
}

// When two hosts share this machine's code, this host is the later one. It refuses tasks, and it
// rewrites nothing in the registration the other host owns.
TEST_F(PresencaTest, TheLaterHostWithOneCodeRunsNoRowAndLeavesTheRegistrationAlone) {
  PresencaHost::DoProcesso().Registra(install_.Dados(), CodigoEquipamento(), true, "local");
  // SessionStart creates the CONFIG_EQUIPAMENTO_PC row that the UPDATE below renames.
  ASSERT_TRUE(install_.Session().SessionStart());
  OutroHost(901, CodigoEquipamento(), true, -100, -1);
  // Giving the row the other host's name means any rewrite by this host would show up as a changed
  // PC_NOME.
  install_.Dados().Execute("UPDATE CONFIG_EQUIPAMENTO_PC SET PC_NOME = 'CAIXA-02'");
  ASSERT_FALSE(Bate().PodeTrabalhar());
  // A second session start after the failed beat; it must still keep its hands off PC_NOME.
  ASSERT_TRUE(install_.Session().SessionStart());
  TDataTarefa tarefa(install_.Session());
  // Neither checking for a task nor running one goes ahead while this host cannot work.
  EXPECT_FALSE(tarefa.VerificaTarefa(TTipoTarefa::ttaApiWhatsapp));
  EXPECT_FALSE(tarefa.ExecutaTarefa(TTipoTarefa::ttaApiWhatsapp));
  EXPECT_TRUE(NoLog("em uso por CAIXA-02 (código " + CodigoEquipamento() +
                    ", pid 4242, /opt/velkor/Exec/): nenhuma tarefa executada;"));
  EXPECT_EQ(install_.Dados().Select("SELECT PC_NOME FROM CONFIG_EQUIPAMENTO_PC").Field(0).AsString(),
            "CAIXA-02")
      << "PC_NOME never flips between two hosts of one code";
  EXPECT_TRUE(NoLog("-Registro do equipamento mantido: código em uso por outro host;"));
}

}  // namespace
}  // namespace velkor
