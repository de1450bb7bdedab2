/*
 * Reads a fiscal document's XML, makes sure the PDF's folder exists and writes the printout its
 * model calls for. Every failure ends as false with its reason in erro, including a
 * std::runtime_error raised while the PDF is made.
 */
#include "fiscal/impressao/impressao_fiscal.h"

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "fiscal/impressao/nota_fiscal.h"

namespace velkor {

bool ImprimeDocumentoFiscal(const std::string& xml, const std::string& pdf,
                            const OpcoesImpressao& opcoes, int& folhas, std::string& erro) {
  NotaFiscal nota;
  if (!LeNotaFiscalDoArquivo(xml, nota, erro)) return false;
  std::error_code falha;
  std::filesystem::create_directories(std::filesystem::path(pdf).parent_path(), falha);
  if (falha) {
    erro = "Não foi possível criar a pasta do PDF (" + pdf + "): " + falha.message();
    return false;
  }
  try {
    // Model "65" prints as DANFCE; any other model, 55 or not, goes to the DANFE.
    folhas = nota.mod == "65" ? GeraDanfce(nota, opcoes.danfce, pdf)
                              : GeraDanfe(nota, opcoes.danfe, pdf);
    return true;
  } catch (const std::runtime_error& e) {
    erro = e.what();
    return false;
  }
}

}  // namespace velkor
