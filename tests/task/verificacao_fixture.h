#pragma once
// The verification rules on a started demo session: run a kind's rule through the
// dispatcher, and read back the schedule rows, their parameters and the log it wrote.

#include <filesystem>
#include <map>
#include <utility>
#include <vector>
#include <string>

#include "session/parametro.h"
#include "support/temp_dir.h"
#include "task/task_fixture.h"
#include "queue/nomes.h"

namespace velkor::testing {

class VerificacaoTest : public TaskTest {
 protected:
  // Local time becomes hour:minute; the log is read from here on.
  void Start(int hour, int minute) {
    StartAt(hour, minute);
    marca_ = Log().size();
  }

  std::string LogDesde() { return Log().substr(marca_); }
  bool NoLog(const std::string& linha) { return testing::NoLog(linha, marca_); }

  bool Verifica(TTipoTarefa kind) { return static_cast<bool>(tarefa_->VerificaTarefa(kind)); }

  void Parametro(const std::string& nome, const std::string& valor) {
    ASSERT_TRUE(install_.Session().Parametros().GravaParametro(nome, valor));
  }
  std::string ParametroGravado(const std::string& nome) {
    Dataset row = install_.Dados().Select(
        "SELECT VALOR FROM CONFIG_PARAMETRO WHERE PARAMETRO = ?", {nome});
    return row.IsEmpty() ? "<ausente>" : row.Field(0).AsString();
  }

  // A small Windows executable carrying the version ("1,4,2,17"), built with the cross
  // binutils, placed at the path.
  void Executavel(const std::string& caminho, const std::string& versao) {
    testing::TempDir dir;
    std::string commas = versao, dotted = versao;
    for (char& ch : dotted)
      if (ch == ',') ch = '.';
    testing::WriteFileBytes(dir / "v.rc",
                            "1 VERSIONINFO\nFILEVERSION " + commas + "\nPRODUCTVERSION " + commas +
                                "\nBEGIN\n BLOCK \"StringFileInfo\"\n BEGIN\n  BLOCK \"041604E4\"\n"
                                "  BEGIN\n   VALUE \"FileVersion\", \"" +
                                dotted + "\"\n  END\n END\nEND\n");
    std::string build = "x86_64-w64-mingw32-windres --preprocessor=cpp --preprocessor-arg=-P " +
                        (dir / "v.rc") + " -O coff -o " + (dir / "v.o") +
                        " && x86_64-w64-mingw32-ld --entry=0 " + (dir / "v.o") + " -o " +
                        (dir / "v.exe") + " 2>&1";
    ASSERT_EQ(testing::RunShell(build), 0) << build;
    std::filesystem::create_directories(std::filesystem::path(caminho).parent_path());
    std::filesystem::copy_file(dir / "v.exe", caminho,
                               std::filesystem::copy_options::overwrite_existing);
  }

  // The rows of a command, oldest key first.
  Dataset Agendamentos(TComando comando) {
    Dataset rows = install_.Dados().Select(
        "SELECT agd.*, tar.TIPO AS TIPO_TAREFA FROM TAREFA_AGENDAMENTO agd "
        "JOIN TAREFA tar ON tar.ID_TAREFA = agd.ID_TAREFA WHERE agd.COMANDO = ? "
        "ORDER BY agd.ID_AGENDAMENTO",
        {ComandoToStr(comando)});
    rows.First();
    return rows;
  }
  using TaskTest::Conta;
  std::size_t Conta(TComando comando) { return Agendamentos(comando).RecordCount(); }
  std::size_t TodosAgendamentos() {
    return static_cast<std::size_t>(
        install_.Dados().Select("SELECT COUNT(*) FROM TAREFA_AGENDAMENTO").Field(0).AsInteger());
  }

  // A row's parameters as written, in their order: the text or the integer slot as text.
  std::vector<std::pair<std::string, std::string>> ParametrosDe(std::int32_t id) {
    Dataset rows = install_.Dados().Select(
        "SELECT NOME, VSTRING, VINTEGER FROM TAREFA_AGENDAMENTO_PARAMETRO WHERE ID_AGENDAMENTO = ? "
        "ORDER BY RDB$DB_KEY",
        {id});
    std::vector<std::pair<std::string, std::string>> out;
    for (rows.First(); !rows.Eof(); rows.Next()) {
      const Variant& texto = rows.FieldByName("VSTRING");
      out.emplace_back(rows.FieldByName("NOME").AsString(),
                       texto.IsNull() ? "#" + rows.FieldByName("VINTEGER").AsString() : texto.AsString());
    }
    return out;
  }
  std::map<std::string, std::string> MapaDeParametros(std::int32_t id) {
    std::map<std::string, std::string> out;
    for (auto& [nome, valor] : ParametrosDe(id)) out[nome] = valor;
    return out;
  }

  // From here on this machine does not hold the main database: its connection counts as
  // one to another machine's server, and its record loses the Servidor flag.
  void ForaDoEquipamentoCentral() {
    install_.Session().ConDADOS().Params().Protocol = "TCPIP";
    install_.Session().ConDADOS().Params().Server = "servidor-central.invalid";
    ASSERT_TRUE(install_.Session().Equipamento().DadosEquipamento());
    ASSERT_FALSE(install_.Session().Equipamento().EquiptoPC().Servidor);
  }

  // Every schedule row moves one day back, as if it had been written yesterday.
  void AgendamentosDeOntem() {
    install_.Dados().Execute(
        "UPDATE TAREFA_AGENDAMENTO SET AGENDAMENTO = DATEADD(-1 DAY TO AGENDAMENTO)");
  }

  std::size_t marca_ = 0;
};

}  // namespace velkor::testing
