#include "service/comando_danfe.h"

#include <exception>
#include <filesystem>

#include "fiscal/data_operacao.h"
#include "fiscal/impressao/impressao_fiscal.h"
#include "session/session.h"

namespace velkor {
namespace {

// The settings a closing would print with: the emitter (whose folder keeps the logo), then
// the DANFE's and DANFCE's.
OpcoesImpressao OpcoesDaInstalacao(std::ostream& err) {
  try {
    TDataSession session("Danfe");
    TDataOperacao operacao(session);
    static_cast<void>(operacao.ConfiguraNFe(0, TDataOperacao::kNFeEmitida));
    operacao.ConfiguraDANFCe();
    return operacao.OpcoesDeImpressao();
  } catch (const std::exception& e) {
    err << "VelkorServiceRDW danfe: printout settings of the installation not read (" << e.what()
        << "); default settings used\n";
    return {};
  }
}

}  // namespace

int ComandoDanfe(const std::string& xml, const std::string& pdf, std::ostream& out,
                 std::ostream& err) {
  const std::string destino =
      pdf.empty() ? std::filesystem::path(xml).replace_extension(".pdf").string() : pdf;
  const OpcoesImpressao opcoes = OpcoesDaInstalacao(err);
  int folhas = 0;
  std::string erro;
  if (!ImprimeDocumentoFiscal(xml, destino, opcoes, folhas, erro)) {
    err << "VelkorServiceRDW danfe: " << xml << " not printed: " << erro << "\n";
    return 1;
  }
  out << destino << ": " << folhas << (folhas == 1 ? " page" : " pages") << "\n";
  return 0;
}

}  // namespace velkor
