// The handler of the Egg kind: records a fixed WhatsApp message to the recipient configured
// for the installation (Config.ini, INSTALACAO/EggDestinatario). Runs only on the maker's
// web server machines.

#include "common/config_ini.h"
#include "common/log.h"
#include "common/utf8.h"
#include "messaging/whatsapp.h"
#include "session/equipamento.h"
#include "session/session.h"
#include "task/data_tarefa.h"
#include "task/execucao.h"

namespace velkor {

Resultado ExecutaAgendamentoEgg(TDataTarefa& FDataTarefa, TTarefa& FTarefa) {
  DefinicaoDoHandler definicao;
  definicao.nome = "ExecutaAgendamentoEgg";
  definicao.equipamentoProgramado = [](TDataTarefa& tarefa) {
    return tarefa.Sessao().Equipamento().EquiptoPC().ServidorWeb;
  };
  TDataSession& sessao = FDataTarefa.Sessao();
  auto operacaoDoComando = [&sessao](TComando comando, const TAgendamento&) {
    if (comando != TComando::cmdEggLoveYou) return Operacao();
    return Operacao([&sessao] {
      const std::string para = Trim(ParametroIni("INSTALACAO", "EggDestinatario", "", false));
      if (para.empty()) {
        AdicionaLog("-Destinatário da mensagem não configurado (Config.ini, INSTALACAO, "
                    "EggDestinatario);");
        return false;
      }
      TDataWhatsapp whatsapp(sessao);
      return whatsapp.WhatsappGravaMensagem("TeAmoS2", para);
    });
  };
  return ExecutaAgendamento(definicao, FDataTarefa, FTarefa, operacaoDoComando);
}

}  // namespace velkor
