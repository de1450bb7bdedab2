/*
 * Tests for the queue's name tables: enum values of commands, task kinds and schedule kinds
 * converted to and from their names, with the short names and descriptions kept for task kinds and
 * commands, and a schedule's lookup of a parameter by name.
 */
#include <gtest/gtest.h>

#include "queue/modelo.h"
#include "queue/nomes.h"

namespace velkor {
namespace {

TEST(TaskModel, NamesRoundTripAndUnknownNamesMatchNoMember) {
  EXPECT_EQ(StrToComando("cmdBackupExecutar"), TComando::cmdBackupExecutar);
  // Lookup ignores case, and the value checked as a plain number shows cmdBackupExecutar is 4.
  EXPECT_EQ(static_cast<int>(StrToComando("CMDBACKUPEXECUTAR")), 4) << "case does not matter";
  int known = 0;
  for (int n = 0; n <= 50; ++n) {
    auto command = static_cast<TComando>(n);
    std::string name = ComandoToStr(command);
    // ComandoToStr gives back the decimal number for a value with no name, so of the 51 values 0
    // to 50, 42 are named and 9 are skipped.
    if (name == std::to_string(n)) continue;  // a reserved number
    ++known;
    EXPECT_EQ(StrToComando(name), command) << name;
  }
  EXPECT_EQ(known, 42);
  // A numeric string such as "4" is not read as a number: like the other unknown names, it maps to
  // -1.
  for (const char* unknown : {"", "cmdNaoExiste", "4"}) {
    TComando c = StrToComando(unknown);
    EXPECT_EQ(ComandoToStr(c), "-1") << unknown;
    EXPECT_EQ(StrToTipoTarefa(unknown), static_cast<TTipoTarefa>(-1)) << unknown;
  }
  EXPECT_EQ(StrToTipoAgendamento("tagMensal"), TTipoAgendamento::tagMensal);
}

TEST(TaskModel, ShortNamesDescriptionsAndEnumerationNames) {
  struct Case {
    TTipoTarefa kind;
    const char* name;
    const char* shortName;
    const char* description;
  } cases[] = {
      {TTipoTarefa::ttaApiWhatsapp, "ttaApiWhatsapp", "Whatsapp", "Envio de mensagens Whatsapp"},
      {TTipoTarefa::ttaBackup, "ttaBackup", "Backup", "Backup de segurança"},
      {TTipoTarefa::ttaEgg, "ttaEgg", "Egg", ""},
      {TTipoTarefa::ttaInventarioAnual, "ttaInventarioAnual", "", ""},
      {TTipoTarefa::ttaDFe, "ttaDFe", "DFe", "Distribuição de DFe"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TipoTarefaToStr(c.kind), c.name);
    EXPECT_EQ(NomeFromTipoTarefa(c.kind), c.shortName) << c.name;
    EXPECT_EQ(DescricaoFromTipoTarefa(c.kind), c.description) << c.name;
  }
  EXPECT_EQ(DescricaoFromComando(TComando::cmdArquivoBaixar), "Arquivo: Baixar");
  EXPECT_EQ(DescricaoFromComando(TComando::cmdBackupExecutar), "");
}

TEST(TaskModel, ParametroPeloNomeTakesTheLaterAndDefaultsToEmpty) {
  TAgendamento a;
  a.AdicionaParametro({"LISTA", "primeira", 0, 1});
  a.AdicionaParametro({"OUTRO", "x", 0, 2});
  // A repeated name is stored again rather than replaced, and lookup returns the later entry.
  a.AdicionaParametro({"LISTA", "segunda", 0, 3});
  EXPECT_EQ(a.ParametroPeloNome("LISTA").vString, "segunda");
  EXPECT_EQ(a.ParametroPeloNome("LISTA").vInteger, 3);
  EXPECT_EQ(a.ParametroPeloNome("lista").vString, "") << "names are case-sensitive";
  // A name with no entry gives an empty parameter: empty string, zero integer and default
  // DateTime.
  TAgendamento::TParametro missing = a.ParametroPeloNome("NAO");
  EXPECT_EQ(missing.vString, "");
  EXPECT_EQ(missing.vInteger, 0);
  EXPECT_EQ(missing.vDateTime, DateTime{});
}

}  // namespace
}  // namespace velkor
