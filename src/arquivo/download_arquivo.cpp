/*
 * Fetches a managed executable or its package into the download folder, then checks its signature
 * and installs it, or leaves a row for a later installation. ComandoExecutaDownloadArquivo checks
 * the name and skips the packaged host's own file. It then runs the methods named in its set, or
 * the ones chosen by the DownloadModo parameter, through Baixa. The methods are the central's
 * share, HTTP and the user's browser. Each method that succeeds stores its local file in
 * downloadFile_, and that file alone is checked and installed. Each method also tries to bring the
 * ".sig" file beside it, and removes any older one first. HTTP and browser addresses must lie
 * below a configured repository. The size and timeout limits come from Config.ini through
 * OpcoesDoRepositorio.
 */
#include "arquivo/data_arquivo.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "arquivo/copia_arquivo.h"
#include "arquivo/executaveis.h"
#include "arquivo/substituicao_host.h"
#include "arquivo/verificacao_assinatura.h"
#include "common/config_ini.h"
#include "common/files.h"
#include "common/folders.h"
#include "common/run_program.h"
#include "common/trace.h"
#include "common/url.h"
#include "common/utf8.h"
#include "net/download.h"
#include "net/http.h"
#include "session/auxiliar.h"
#include "session/equipamento.h"
#include "session/parametro.h"
#include "session/registros.h"
#include "session/session.h"

namespace velkor {
namespace {

// {HOST} becomes the central's name or IPv4 in PastaCompartilhada; this template is also used when
// CompartilhamentoExec is set but blank.
constexpr const char* kCompartilhamentoPadrao = "/mnt/{HOST}/Exec/";
constexpr std::uint64_t kDownloadTamanhoPadrao = 1073741824;  // 1 GiB

// The limits are read from Config.ini on every download. HTTP is allowed only when
// RepositorioHttpPermitido trims to exactly "1". The no-progress time defaults to 300000 ms (five
// minutes) and is clamped to INT32_MAX because the field is an int. The size cap defaults to 1
// GiB, and the place of that setting goes into the refusal message.
OpcoesDownload OpcoesDoRepositorio() {
  OpcoesDownload opcoes;
  opcoes.verificaTLS = VerificaTLSConfigurado();
  opcoes.httpPermitido =
      Trim(ParametroIni("INSTALACAO", "RepositorioHttpPermitido", "0", false)) == "1";
  opcoes.semProgresso = static_cast<int>(std::min<std::uint64_t>(
      ParametroIniLimite("INSTALACAO", "DownloadSemProgressoMs", 300000), INT32_MAX));
  opcoes.tamanhoMaximo =
      ParametroIniLimite("INSTALACAO", "DownloadTamanhoMaximo", kDownloadTamanhoPadrao);
  opcoes.ondeTamanhoMaximo = OndeParametroIni("INSTALACAO", "DownloadTamanhoMaximo");
  return opcoes;
}

// The signature is published beside the file: the address with ".sig" after its path.
std::string EnderecoDaAssinatura(const std::string& FUrl) {
  const std::size_t consulta = FUrl.find_first_of("?#");
  return consulta == std::string::npos ? FUrl + ".sig"
                                       : FUrl.substr(0, consulta) + ".sig" + FUrl.substr(consulta);
}

// The site of an address ("https://host:port/"), where the maker's web API serves its files.
std::string SiteDe(const std::string& FUrl) {
  const std::size_t esquema = FUrl.find("://");
  if (esquema == std::string::npos) return "";
  return FUrl.substr(0, FUrl.find('/', esquema + 3)) + "/";
}

// A download address from a row or an answer is taken only below the repositories that
// Config.ini names: INSTALACAO/RepositorioUrl and the site of the maker's web API
// (INSTALACAO/ApiWebUrl).
bool EnderecoNoRepositorio(const std::string& FUrl, const Trace& trace) {
  const std::string repositorio = Trim(ParametroIni("INSTALACAO", "RepositorioUrl", "", false));
  const std::string api = SiteDe(Trim(ParametroIni("INSTALACAO", "ApiWebUrl", "", false)));
  // Empty bases are skipped, so when neither key is set every address is refused.
  for (const std::string& base : {repositorio, api})
    if (!base.empty() && EnderecoSob(FUrl, base)) return true;
  trace.Note("Endereço fora do repositório = " + UrlParaLog(FUrl) + " " +
             OndeParametroIni("INSTALACAO", "RepositorioUrl"));
  return false;
}

// Only "1", "2" and "3" select a single method. "0", an empty text or anything else means every
// method, and only a text other than "0" is noted.
TDownloadModo ModoDoParametro(TDataSession& sessao, const Trace& trace) {
  const std::string texto = Trim(sessao.Parametros().Parametro("DownloadModo", 0).AsString());
  for (TDownloadModo modo :
       {TDownloadModo::DowModRede, TDownloadModo::DowModHTTP, TDownloadModo::DowModNavegador})
    if (texto == std::to_string(static_cast<int>(modo))) return modo;
  if (texto != "0") trace.Note("Modo de download desconhecido = " + texto + ", usados todos");
  return TDownloadModo::DowModTodos;
}

// All methods are tried in this order: the share, then HTTP, then the browser.
constexpr TDownloadModo kOrdemDosMetodos[] = {TDownloadModo::DowModRede, TDownloadModo::DowModHTTP,
                                              TDownloadModo::DowModNavegador};

// The central's Exec folder as this machine sees it: the template of
// INSTALACAO/CompartilhamentoExec with {HOST} replaced by the host made one safe name, so
// that a name read from the database cannot lead out of the template's place.
std::string PastaCompartilhada(const std::string& FHost) {
  std::string pasta =
      Trim(ParametroIni("INSTALACAO", "CompartilhamentoExec", kCompartilhamentoPadrao, false));
  if (pasta.empty()) pasta = kCompartilhamentoPadrao;
  // The host is made safe before substitution. The search resumes after the inserted text, so a
  // name containing "{HOST}" cannot loop. "/mnt/{HOST}/Exec" with "central" gives
  // "/mnt/central/Exec/".
  const std::string host = NomeSeguroParaCaminho(FHost);
  for (std::size_t pos = pasta.find("{HOST}"); pos != std::string::npos;
       pos = pasta.find("{HOST}", pos + host.size()))
    pasta.replace(pos, 6, host);
  // pasta cannot be empty here, so back() is valid. A trailing slash is ensured because callers
  // append the file name directly.
  return pasta.back() == '/' ? pasta : pasta + "/";
}

// The browser needs a desktop session; a service without one would wait for nothing.
bool SessaoGrafica() {
  // Either variable, when set and non-empty, counts as a desktop session.
  for (const char* nome : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* valor = std::getenv(nome);
    if (valor && *valor) return true;
  }
  return false;
}

constexpr const char* kAbreNoNavegador = "/usr/bin/xdg-open";
// With one check a second, the browser is waited on for at most five minutes per file.
constexpr int kEsperasPeloNavegador = 300;  // checks, one a second
}  // namespace

bool TDataArquivo::ComandoExecutaDownloadArquivo(const std::string& FArquivo,
                                                 const std::string& FCaminho,
                                                 const ModosDeDownload& FDownloadModos) {
  Trace trace(Method("ComandoExecutaDownloadArquivo"));
  trace.Detail("FArquivo", FArquivo);
  trace.Detail("FCaminho", UrlParaLog(FCaminho));
  // Cleared so that a path left by an earlier call is never checked or installed when this call
  // fetches nothing.
  downloadFile_.clear();
  if (!ArquivoAceito(FArquivo, trace)) {
    trace.Result(false);
    return false;
  }
  std::string gerenciado;
  // The name is compared without its extension ("Zemor.exe" → "Zemor") against NomeExecutavel().
  // True ends the row, because nothing is to be fetched.
  if (SameTextIgnoringCase(ComExtensao(FArquivo, ""), NomeExecutavel()) &&
      HostDoGerenciadorDePacotes(gerenciado)) {
    trace.Note(
        "O executável do host é atualizado pelo gerenciador de pacotes, não pelo serviço = " +
        gerenciado);
    trace.Result(true);
    return true;
  }
  // An empty set, or one containing DowModTodos, defers to the DownloadModo parameter.
  const bool pelosModos =
      !FDownloadModos.empty() && !FDownloadModos.count(TDownloadModo::DowModTodos);
  if (!(pelosModos ? BaixaPelosModos(FDownloadModos, FArquivo, FCaminho)
                   : BaixaPeloParametro(FArquivo, FCaminho))) {
    trace.Note("Download do arquivo não executado");
    trace.Result(false);
    return false;
  }
  std::error_code erro;
  // A method may report success without leaving a regular file. Either case ends here as a
  // failure.
  if (downloadFile_.empty() || !std::filesystem::is_regular_file(downloadFile_, erro)) {
    trace.Note("Arquivo não encontrado na pasta de destino");
    trace.Result(false);
    return false;
  }
  // A file refused here leaves no installation row: it would be refused again.
  AssinaturaArquivo assinatura;
  // A refused file returns false and an older one returns true, both already removed. Accepted
  // goes on to install.
  const Confianca confianca = ConfiancaDoBaixado(downloadFile_, FArquivo, assinatura, trace);
  if (confianca != Confianca::Aceito) {
    trace.Result(confianca == Confianca::Antigo);
    return confianca == Confianca::Antigo;
  }
  bool finalizar = false;
  // The full downloaded path is passed on, and the installation keeps only its last component.
  if (ComandoExecutaInstalacaoArquivo(downloadFile_, "", finalizar)) {
    trace.Note("Arquivo instalado");
    trace.Result(true);
    return true;
  }
  // A later turn tries again with the file left in the download folder.
  trace.Step("Agenda", "Instalação");
  // The row carries the bare name and an empty version, not the path that was downloaded.
  const bool agendado =
      Agenda(TComando::cmdArquivoInstalar, {{"ARQUIVO", FArquivo}, {"VERSAO", ""}});
  trace.Result(agendado);
  return agendado;
}

bool TDataArquivo::BaixaPelosModos(const ModosDeDownload& FModos, const std::string& FArquivo,
                                   const std::string& FCaminho) {
  bool algum = false;
  // Unlike the parameter path, every selected method runs even after one succeeds. Each success
  // overwrites downloadFile_, so the last successful method's file is the one checked.
  for (TDownloadModo modo : kOrdemDosMetodos) {
    if (!FModos.count(modo)) continue;
    if (Baixa(modo, FArquivo, FCaminho))
      algum = true;
    else
      Trace(Method("BaixaPelosModos")).Note("Download do arquivo não executado");
  }
  return algum;
}

bool TDataArquivo::BaixaPeloParametro(const std::string& FArquivo, const std::string& FCaminho) {
  Trace trace(Method("BaixaPeloParametro"));
  const TDownloadModo modo = ModoDoParametro(Sessao(), trace);
  trace.Detail("DownloadModo", static_cast<int>(modo));
  // A single configured method runs alone. Otherwise the first method that succeeds, in
  // kOrdemDosMetodos order, ends the search.
  if (modo != TDownloadModo::DowModTodos) return Baixa(modo, FArquivo, FCaminho);
  for (TDownloadModo cada : kOrdemDosMetodos)
    if (Baixa(cada, FArquivo, FCaminho)) return true;
  return false;
}

bool TDataArquivo::Baixa(TDownloadModo FModo, const std::string& FArquivo,
                         const std::string& FCaminho) {
  // Any mode other than HTTP or the share goes to the browser.
  if (FModo == TDownloadModo::DowModHTTP) return DownloadArquivoHTTP(FArquivo, FCaminho);
  if (FModo == TDownloadModo::DowModRede) return DownloadArquivoRede(FArquivo);
  return DownloadArquivoNavegador(FArquivo, FCaminho);
}

std::string TDataArquivo::OrigemNaRede(const std::string& FArquivo, const Trace& trace) {
  const TEquipamentoPC central = TDataAuxiliar(Sessao()).EquipamentoPCCentral();
  // An IdEquipamento of 0 means no central is registered.
  if (central.IdEquipamento == 0) {
    trace.Note("Equipamento central não cadastrado");
    return "";
  }
  // The central is the source: its own file is never fetched onto itself.
  if (central.IdEquipamento == Sessao().Equipamento().EquiptoPC().IdEquipamento) {
    trace.Note("Equipamento central");
    return "";
  }
  // The central's name is tried first, then its IPv4, and blank values are skipped. The first
  // folder that is mounted and holds the file as a plain file, not a link, wins.
  for (const std::string& host : {central.Nome, central.IPv4}) {
    if (Trim(host).empty()) continue;
    const std::string pasta = PastaCompartilhada(Trim(host));
    std::error_code erro;
    if (!std::filesystem::is_directory(pasta, erro)) {
      trace.Note("Pasta compartilhada não montada = " + pasta);
      continue;
    }
    if (ArquivoComum(pasta + FArquivo)) return pasta + FArquivo;
    trace.Note("Arquivo ausente na pasta compartilhada = " + pasta + FArquivo);
  }
  trace.Note("Arquivo para download não encontrado " +
             OndeParametroIni("INSTALACAO", "CompartilhamentoExec"));
  return "";
}

bool TDataArquivo::DownloadArquivoRede(const std::string& FArquivo) {
  Trace trace(Method("DownloadArquivoRede"));
  trace.Detail("FArquivo", FArquivo);
  // A blank name would make the source the share folder itself.
  if (Trim(FArquivo).empty()) {
    trace.Note("Arquivo não informado");
    trace.Result(false);
    return false;
  }
  const std::string origem = OrigemNaRede(FArquivo, trace);
  if (origem.empty() || !PreparaPastaDeDownload(FArquivo, trace)) {
    trace.Result(false);
    return false;
  }
  trace.Detail("Origem", origem);
  std::error_code erro;
  // The "<name>.old" in the download folder is removed before the copy.
  std::filesystem::remove(PastaExecTempDownload() + ComExtensao(FArquivo, ".old"), erro);
  const std::string destino = PastaExecTempDownload() + FArquivo;
  // A signature from an earlier download is removed first, so it can never be paired with the
  // newly copied file.
  std::filesystem::remove(CaminhoDaAssinatura(destino), erro);
  const OpcoesDownload limites = OpcoesDoRepositorio();
  const bool copiado =
      CopiaArquivo(origem, destino, trace, limites.tamanhoMaximo, limites.ondeTamanhoMaximo);
  // A failed copy of the signature is ignored here. The file is then refused by ConfiancaDoBaixado
  // and removed.
  if (copiado) downloadFile_ = destino;
  // The signature lies beside the central's file; without it the file is not installed.
  if (copiado && ArquivoComum(CaminhoDaAssinatura(origem)))
    static_cast<void>(CopiaArquivo(CaminhoDaAssinatura(origem), CaminhoDaAssinatura(destino), trace,
                                   kAssinaturaTamanhoMaximo));
  trace.Result(copiado);
  return copiado;
}

bool TDataArquivo::DownloadArquivoNavegador(const std::string& FArquivo,
                                            const std::string& FCaminho) {
  Trace trace(Method("DownloadArquivoNavegador"));
  trace.Detail("FArquivo", FArquivo);
  trace.Detail("FCaminho", UrlParaLog(FCaminho));
  // This is checked first, so a session without a display never opens an opener or waits five
  // minutes.
  if (!SessaoGrafica()) {
    trace.Note("Sem sessão gráfica (DISPLAY, WAYLAND_DISPLAY), navegador não disponível");
    trace.Result(false);
    return false;
  }
  const std::string url = Trim(FCaminho);
  if (Trim(FArquivo).empty() || url.empty()) {
    trace.Note(url.empty() ? "Caminho não informado" : "Arquivo não informado");
    trace.Result(false);
    return false;
  }
  // Only a web address: the opener would also run a local file's handler.
  if (url.rfind("https://", 0) != 0 && url.rfind("http://", 0) != 0) {
    trace.Note("Endereço recusado para o navegador = " + UrlParaLog(url));
    trace.Result(false);
    return false;
  }
  if (!EnderecoNoRepositorio(url, trace)) {
    trace.Result(false);
    return false;
  }
  // The browser saves into the user's Downloads folder, which is polled for the expected name.
  const std::string downloads = PastaUsuarioDownloads();
  std::error_code erro;
  if (downloads.empty() || !std::filesystem::is_directory(downloads, erro)) {
    trace.Note("Diretório de downloads não encontrado");
    trace.Result(false);
    return false;
  }
  const std::string nome = NomeSeguroParaCaminho(UrlDecode(url.substr(url.rfind('/') + 1)));
  const std::string baixado = downloads + nome;
  // A file of that name already in Downloads is reused without opening the browser.
  if (ArquivoComum(baixado)) {
    trace.Note("Arquivo download anterior existente = " + baixado);
  } else if (!AbreNoNavegador(url, baixado, trace)) {
    trace.Result(false);
    return false;
  }
  // The destination keeps the managed base name with the extension of what was fetched.
  // "Zemor.exe" plus "Zemor.zip" gives "Zemor.zip". A name without a dot gives "Zemor".
  const std::size_t ponto = nome.rfind('.');
  const std::string destino =
      PastaExecTempDownload() +
      ComExtensao(FArquivo, ponto == std::string::npos ? "" : nome.substr(ponto));
  const OpcoesDownload limites = OpcoesDoRepositorio();
  // The folder is prepared only after the browser fetch, so the older package is set aside only
  // when something came.
  if (!PreparaPastaDeDownload(FArquivo, trace) ||
      !CopiaArquivo(baixado, destino, trace, limites.tamanhoMaximo, limites.ondeTamanhoMaximo)) {
    trace.Note("Não foi possível copiar o arquivo baixado para a pasta de trabalho do sistema");
    trace.Result(false);
    return false;
  }
  // The signature comes the same way, beside the file.
  const std::string assinatura = CaminhoDaAssinatura(baixado);
  std::error_code semAssinatura;
  // The old signature at the destination is removed before a new one is looked for.
  std::filesystem::remove(CaminhoDaAssinatura(destino), semAssinatura);
  // The signature is taken from Downloads when present, else fetched through the browser with a
  // second wait of up to five minutes. Only a failed copy is noted, and a missing signature is
  // left for ConfiancaDoBaixado to refuse.
  if ((ArquivoComum(assinatura) || AbreNoNavegador(EnderecoDaAssinatura(url), assinatura, trace)) &&
      !CopiaArquivo(assinatura, CaminhoDaAssinatura(destino), trace, kAssinaturaTamanhoMaximo))
    trace.Note("Assinatura não copiada = " + assinatura);
  // Success does not depend on the signature, which is judged later.
  downloadFile_ = destino;
  trace.Result(true);
  return true;
}

bool TDataArquivo::AbreNoNavegador(const std::string& FUrl, const std::string& FBaixado,
                                   const Trace& trace) {
  ProgramCall chamada;
  chamada.program = kAbreNoNavegador;
  chamada.arguments = {FUrl};
  // This limit applies to the opener's run only. The download itself is waited for in the loop
  // below.
  chamada.timeout = std::chrono::seconds(30);
  const ProgramOutcome resultado = RunProgram(chamada);
  if (!resultado.Succeeded()) {
    trace.Note("Navegador não aberto = " + std::string(kAbreNoNavegador) + " (" +
               resultado.Describe() + ")");
    return false;
  }
  // Only the appearance of the name as a plain file is awaited.
  for (int espera = 0; espera < kEsperasPeloNavegador; ++espera) {
    if (ArquivoComum(FBaixado)) return true;
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  trace.Note("Tempo de espera esgotado");
  return false;
}

bool TDataArquivo::PreparaPastaDeDownload(const std::string& FArquivo, const Trace& trace) {
  namespace fs = std::filesystem;
  std::error_code erro;
  const std::string pasta = PastaExecTempDownload();
  // create_directories succeeds when the folder already exists. The is_directory test catches a
  // path taken by another kind of file.
  fs::create_directories(pasta, erro);
  if (erro || !fs::is_directory(pasta, erro)) {
    trace.Note("Não foi possível criar o diretório de destino");
    return false;
  }
  // An earlier package of the same name is kept aside until the new one is there.
  const std::string anterior = pasta + ComExtensao(FArquivo, ".zip");
  // symlink_status makes a link named like the package count as present, so it is moved aside too.
  if (!fs::exists(fs::symlink_status(anterior, erro))) return true;
  // A previous ".zip.old" is removed first, and only the rename's error decides the result.
  fs::remove(anterior + ".old", erro);
  fs::rename(anterior, anterior + ".old", erro);
  if (erro) {
    trace.Note("Não foi possível mover o arquivo de execução para o diretório de download");
    return false;
  }
  return true;
}

bool TDataArquivo::DownloadArquivoHTTP(const std::string& FArquivo, const std::string& FCaminho) {
  Trace trace(Method("DownloadArquivoHTTP"));
  trace.Detail("FArquivo", FArquivo);
  trace.Detail("FCaminho", UrlParaLog(FCaminho));
  if (Trim(FArquivo).empty()) {
    trace.Note("Arquivo não informado");
    trace.Result(false);
    return false;
  }
  if (!PreparaPastaDeDownload(FArquivo, trace)) {
    trace.Result(false);
    return false;
  }
  std::string url = Trim(FCaminho);
  if (url.empty()) {
    trace.Note("Caminho não informado");
    const std::string repositorio = Trim(ParametroIni("INSTALACAO", "RepositorioUrl", "", false));
    if (repositorio.empty()) {
      trace.Note("Repositório de arquivos não configurado " +
                 OndeParametroIni("INSTALACAO", "RepositorioUrl"));
      trace.Result(false);
      return false;
    }
    url = repositorio + (repositorio.back() == '/' ? "" : "/") + ComExtensao(FArquivo, ".zip");
  }
  if (!EnderecoNoRepositorio(url, trace)) {
    trace.Result(false);
    return false;
  }
  // The destination is always the package name, whatever the address names.
  const std::string destino = PastaExecTempDownload() + ComExtensao(FArquivo, ".zip");
  std::error_code erro;
  std::filesystem::remove(CaminhoDaAssinatura(destino), erro);
  OpcoesDownload opcoes = OpcoesDoRepositorio();
  // A failure leaves the package set aside by PreparaPastaDeDownload as ".zip.old".
  if (!BaixaArquivo(url, destino, opcoes)) {
    trace.Result(false);
    return false;
  }
  downloadFile_ = destino;
  // The signature beside the package; without it the package is refused before it is opened.
  opcoes.tamanhoMaximo = kAssinaturaTamanhoMaximo;
  // The signature has a fixed cap, so the message does not point to the Config.ini key.
  opcoes.ondeTamanhoMaximo.clear();
  // A missing signature is only noted. The package is refused later, before it is opened.
  if (!BaixaArquivo(EnderecoDaAssinatura(url), CaminhoDaAssinatura(destino), opcoes))
    trace.Note("Assinatura não baixada");
  trace.Result(true);
  return true;
}

}  // namespace velkor
