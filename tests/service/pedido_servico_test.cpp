// The words of a control request as the host reads them before touching any service.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service/service_host.h"

namespace velkor {
namespace {

TEST(PedidoServicoTest, SplitsVerbAndServiceAndRefusesMissingOrExtraWords) {
  struct Case {
    std::string request;
    bool valido;
    std::string verbo, servico;
  };
  // Verbs come back lowercased while the service keeps its case. Tabs and trailing blanks only
  // separate words. A third word makes the request invalid, yet the first two are still split out,
  // as "start a b" shows. Empty or blank-only text is invalid with both words empty.
  const std::vector<Case> cases = {
      {"status", true, "status", ""},
      {"STOP VelkorBackup", true, "stop", "VelkorBackup"},
      {"pause\tVelkorArquivo  ", true, "pause", "VelkorArquivo"},
      {"continue Velkor - Notificação", false, "continue", "Velkor"},
      {"start a b", false, "start", "a"},
      {"", false, "", ""},
      {"  \t ", false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    const PedidoServico pedido = LePedidoServico(c.request);
    EXPECT_EQ(pedido.valido, c.valido);
    EXPECT_EQ(pedido.verbo, c.verbo);
    EXPECT_EQ(pedido.servico, c.servico);
  }
}

}  // namespace
}  // namespace velkor
