// The `queue` listing against a fresh installation.

#include "service/queue.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "session/registros.h"
#include "session/equipamento.h"
#include "support/test_installation.h"

namespace velkor {
namespace {

// Pads to two digits so the schedule times built below read as "hh:mm"; for example, 5 gives "05".
std::string TwoDigits(int value) { return (value < 10 ? "0" : "") + std::to_string(value); }

class QueueTest : public ::testing::Test {
 protected:
  QueueTest() {
    TDataSession& session = install_.Session();
    EXPECT_TRUE(session.SessionStart());  // registers this machine's equipment
    equipamento_ = session.Equipamento().EquiptoPC().IdEquipamento;
    session.SessionStop();
    // One backup task, whose id every schedule row written by Agenda refers to.
    install_.Dados().Execute("INSERT INTO TAREFA (TIPO, NOME) VALUES ('ttaBackup', 'Backup de segurança')");
    tarefa_ = static_cast<int>(
        install_.Dados().Select("SELECT ID_TAREFA FROM TAREFA WHERE TIPO = 'ttaBackup'")
            .FieldByName("ID_TAREFA").AsInteger());
  }

  // A schedule row on the day given as "dd.MM.yyyy hh:mm".
  void Agenda(int id, int equipamento, const std::string& comando, const std::string& quando,
              const std::string& execucao = "NULL") {
    // Every row is a one-time (tagUnico) schedule of the single task. execucao is spliced in as
    // SQL text, so the default writes NULL and a given time must carry its own quotes.
    install_.Dados().Execute(
        "INSERT INTO TAREFA_AGENDAMENTO (ID_AGENDAMENTO, ID_EQUIPAMENTO, ID_TAREFA, TIPO, COMANDO, "
        "AGENDAMENTO, EXECUCAO) VALUES (" + std::to_string(id) + ", " + std::to_string(equipamento) +
        ", " + std::to_string(tarefa_) + ", 'tagUnico', '" + comando + "', '" + quando + "', " +
        execucao + ")");
  }

  // Runs the listing on the installation's session and returns its output split into lines. all
  // asks for every row instead of only the newest.
  std::vector<std::string> Lines(bool all) {
    std::ostringstream out;
    std::string error;
    EXPECT_TRUE(ImprimeFila(install_.Session(), all, out, error)) << error;
    std::vector<std::string> lines;
    std::istringstream in(out.str());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  testing::TestInstallation install_;
  int equipamento_ = 0;
  int tarefa_ = 0;
};

TEST_F(QueueTest, ShowsThisMachinesRowsNewestFirst) {
  Agenda(1, equipamento_, "cmdBackupExecutar", "01.03.2024 10:00");
  Agenda(2, equipamento_, "cmdBackupEnviarEmail", "02.03.2024 08:30", "'02.03.2024 08:31'");
  // A row of another equipment, which the listing must leave out.
  Agenda(3, equipamento_ + 1000, "cmdBackupGerarCopia", "03.03.2024 09:00");
  // One unfinished attempt for row 1, so that row counts one try and shows its time while it is
  // still not executed.
  install_.Dados().Execute(
      "INSERT INTO TAREFA_AGENDAMENTO_EXECUCAO (ID_AGENDAMENTO, DATAHORA, FINALIZADA) "
      "VALUES (1, '01.03.2024 10:05', 0)");

  // Expected: the line naming this equipment, the column header, then rows 2 and 1, newest first,
  // with row 3 absent.
  std::vector<std::string> lines = Lines(true);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_NE(lines[0].find("equipment " + std::to_string(equipamento_)), std::string::npos);
  EXPECT_EQ(lines[1].rfind("Id  Agendamento", 0), 0u) << lines[1];
  struct Row {
    std::string id, comando, tentativas, tentativa, execucao, situacao;
  };
  const std::vector<Row> expected = {
      {"2", "cmdBackupEnviarEmail", "0", "", "02/03/2024 08:31:00", "Executada"},
      {"1", "cmdBackupExecutar", "1", "01/03/2024 10:05:00", "", "Em atraso"},
  };
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const std::string& line = lines[i + 2];
    SCOPED_TRACE(line);
    EXPECT_EQ(line.substr(0, line.find(' ')), expected[i].id);
    // Cells are looked for anywhere in the line, so an empty expected cell always matches and only
    // filled ones are really checked. Times typed as dd.MM.yyyy hh:mm come back as dd/MM/yyyy
    // hh:mm:ss.
    for (const std::string& cell : {expected[i].comando, std::string("ttaBackup"),
                                    expected[i].tentativa, expected[i].execucao, expected[i].situacao})
      EXPECT_NE(line.find(cell), std::string::npos) << cell;
  }
  EXPECT_EQ(lines[2].find("cmdBackupGerarCopia"), std::string::npos);
}

TEST_F(QueueTest, ShowsTheNewestRowsUnlessAllAreAsked) {
  // With no rows the listing is its first line and "(none)". That first line is taken from a
  // second run because it names the equipment.
  EXPECT_EQ(Lines(false), (std::vector<std::string>{Lines(false)[0], "(none)"}));
  // The row id sets the minutes past midnight, so id 65 is scheduled at 01:05 and the highest id
  // is the newest.
  for (int id = 1; id <= kLinhasFila + 5; ++id)
    Agenda(id, equipamento_, "cmdBackupExecutar",
           "01.01.2024 " + TwoDigits(id / 60) + ":" + TwoDigits(id % 60));
  std::vector<std::string> newest = Lines(false);
  // Two leading lines plus kLinhasFila rows. The newest row, id kLinhasFila + 5, comes first, and
  // asking for all adds the 5 older rows.
  ASSERT_EQ(newest.size(), static_cast<std::size_t>(kLinhasFila) + 2);
  EXPECT_EQ(newest[2].rfind(std::to_string(kLinhasFila + 5) + " ", 0), 0u) << newest[2];
  EXPECT_EQ(Lines(true).size(), static_cast<std::size_t>(kLinhasFila) + 7);
}

TEST_F(QueueTest, TheCommandPrintsTheListing) {
  Agenda(7, equipamento_, "cmdBackupExecutar", "01.03.2024 10:00");
  std::string out = install_.Root() + "queue.txt";
  // Runs the real executable with its switches in upper case, sending stdout and stderr to one
  // file.
  int status = testing::RunShell(std::string(VELKOR_EXECUTABLE) + " --exec-dir '" + install_.ExecDir() +
                                 "' QUEUE /ALL > '" + out + "' 2>&1");
  std::string text = testing::ReadFileBytes(out);
  EXPECT_EQ(status, 0) << text;
  EXPECT_NE(text.find("cmdBackupExecutar"), std::string::npos) << text;
}

}  // namespace
}  // namespace velkor
