#include "arquivo/data_arquivo.h"

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "arquivo/executaveis.h"
#include "arquivo/pacote_baixado.h"
#include "arquivo/substituicao_host.h"
#include "arquivo/troca_executavel.h"
#include "arquivo/verificacao_assinatura.h"
#include "common/file_version.h"
#include "common/folders.h"
#include "common/process.h"
#include "common/trace.h"
#include "common/unique_fd.h"
#include "common/utf8.h"

namespace velkor {
namespace {

bool InstaladoExiste(const std::string& FInstalado, const Trace& trace) {
  if (ArquivoComum(FInstalado)) return true;
  trace.Note("Arquivo não instalado");
  return false;
}

// The package an installed executable came from is no longer needed.
bool RemovePacote(const std::string& FArquivo) {
  RemoveComAssinatura(PastaExecTempDownload() + ComExtensao(FArquivo, ".zip"));
  std::error_code erro;
  for (const std::string& nome : {FArquivo, ComExtensao(FArquivo, "")})
    std::filesystem::remove(CaminhoDaAssinatura(PastaExecTempDownload() + nome), erro);
  return true;
}

constexpr int kPedidosDeEncerramento = 4;  // one a second

// Asks the installation owner's processes running the file to end, as many times as the
// programs are given to close; true once none is left.
bool FechaExecutavel(const std::string& FArquivo, const Trace& trace) {
  struct stat pasta {};
  if (::stat(PastaExec().c_str(), &pasta) != 0) return false;
  for (int pedido = 0;
       pedido < kPedidosDeEncerramento && !ProcessosDoExecutavel(FArquivo, pasta.st_uid).empty();
       ++pedido) {
    trace.Detail("Processos encerrados", EncerraExecutavel(FArquivo, pasta.st_uid));
    Wait(1000);
  }
  return ProcessosDoExecutavel(FArquivo, pasta.st_uid).empty();
}
}  // namespace

bool TDataArquivo::ComandoExecutaInstalacaoArquivo(const std::string& FArquivo,
                                                   const std::string& FVersao, bool& FFinalizar) {
  Trace trace(Method("ComandoExecutaInstalacaoArquivo"));
  trace.Detail("FArquivo", FArquivo);
  trace.Detail("FVersao", FVersao);
  std::string nome = FArquivo.substr(FArquivo.find_last_of("/\\") + 1);
  const std::string executavel = ExecutavelGerenciado(nome);
  if (executavel.empty()) {
    trace.Note("Arquivo fora da lista de executáveis = " + nome);
    trace.Result(false);
    return false;
  }
  std::vector<std::string> versoesAssinadas;
  if (TemExtensao(nome, ".zip")) {
    // The package's signature is checked before it is opened; an earlier download kept
    // beside it competes only with a valid signature of its own.
    AssinaturaArquivo assinatura;
    const Confianca confianca =
        ConfiancaDoBaixado(PastaExecTempDownload() + nome, executavel, assinatura, trace);
    if (confianca != Confianca::Aceito) {
      trace.Result(confianca == Confianca::Antigo);
      return confianca == Confianca::Antigo;
    }
    versoesAssinadas.push_back(assinatura.versao);
    const std::string anterior = CaminhoDoExecutavel(PastaExecTempDownload(), executavel);
    if (ArquivoComum(anterior) &&
        ConfiancaDoBaixado(anterior, executavel, assinatura, trace) == Confianca::Aceito)
      versoesAssinadas.push_back(assinatura.versao);
    const PacoteAberto pacote = AbrePacote(nome, executavel, trace);
    if (pacote != PacoteAberto::Instalar) {
      trace.Result(pacote == PacoteAberto::Descartado);
      return pacote == PacoteAberto::Descartado;
    }
    nome = executavel;
  }
  const bool instalado =
      !TemExtensao(nome, ".exe") || InstalaExecutavel(nome, versoesAssinadas, FFinalizar, trace);
  trace.Result(instalado);
  return instalado;
}

bool TDataArquivo::InstalaExecutavel(const std::string& FArquivo,
                                     std::vector<std::string> FVersoesAssinadas, bool& FFinalizar,
                                     const Trace& trace) {
  const std::string novo = CaminhoDoExecutavel(PastaExecTempDownload(), FArquivo);
  const std::string instalado = CaminhoDoExecutavel(PastaExec(), FArquivo);
  if (!ArquivoComum(novo)) {
    // Nothing was downloaded: what is installed stays, and the row is done when it exists.
    trace.Note("Arquivo baixado não encontrado = " + novo);
    return InstaladoExiste(instalado, trace);
  }
  if (FVersoesAssinadas.empty()) {
    // Downloaded by itself: its own signature, checked before the file is run.
    AssinaturaArquivo assinatura;
    const Confianca confianca = ConfiancaDoBaixado(novo, FArquivo, assinatura, trace);
    if (confianca != Confianca::Aceito) return confianca == Confianca::Antigo;
    FVersoesAssinadas.push_back(assinatura.versao);
  }
  const std::string versao = VersaoArquivo(novo);
  const std::string versaoInstalada = VersaoExe(instalado, false);
  trace.Detail("Versão baixada", versao);
  trace.Detail("Versão instalada", versaoInstalada);
  if (versao.empty()) {
    trace.Note("Versão do arquivo baixado não legível = " + novo);
    return false;
  }
  if (std::none_of(FVersoesAssinadas.begin(), FVersoesAssinadas.end(),
                   [&versao](const std::string& assinada) {
                     return ComparaVersoes(versao, assinada) == 0;
                   })) {
    trace.Note("Versão do arquivo baixado difere da assinada = " + versao);
    RemoveComAssinatura(novo);
    static_cast<void>(RemovePacote(FArquivo));  // the package that carried it is no good either
    return false;
  }
  if (ComparaVersoes(versao, versaoInstalada) < 0) {
    trace.Note("Versão do arquivo baixado é inferior à instalada atualmente");
    RemoveComAssinatura(novo);
    return true;
  }
  if (SameTextIgnoringCase(ComExtensao(FArquivo, ""), NomeExecutavel()))
    return SubstituiHost(novo, FFinalizar, trace) && RemovePacote(FArquivo);
  return SubstituiExecutavel(FArquivo, novo, trace);
}

bool TDataArquivo::SubstituiExecutavel(const std::string& FArquivo, const std::string& FNovo,
                                       const Trace& trace) {
  std::string instalado = CaminhoDoExecutavel(PastaExec(), FArquivo);
  if (!ArquivoComum(instalado))
    instalado = PastaExec() + std::filesystem::path(FNovo).filename().string();
  if (!FechaExecutavel(FArquivo, trace)) {
    trace.Note("Não foi possível fechar o executável à ser substituído");
    return false;
  }
  // A refused replacement is a failure, also with the previous file still in place: the
  // row is tried again.
  const bool trocado = TrocaExecutavel(
      FNovo, instalado, PastaExecTempDownload() + ComExtensao(FArquivo, ".old"), trace);
  return InstaladoExiste(instalado, trace) && trocado && RemovePacote(FArquivo);
}

}  // namespace velkor
