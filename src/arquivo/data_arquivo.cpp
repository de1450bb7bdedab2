#include "arquivo/data_arquivo.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "arquivo/copia_arquivo.h"
#include "arquivo/pacote_baixado.h"
#include "arquivo/substituicao_host.h"
#include "arquivo/troca_executavel.h"
#include "arquivo/verificacao_assinatura.h"
#include "common/aux_types.h"
#include "common/cipher.h"
#include "common/clock.h"
#include "common/config_ini.h"
#include "common/file_version.h"
#include "common/files.h"
#include "common/folders.h"
#include "common/process.h"
#include "common/trace.h"
#include "common/run_program.h"
#include "common/unique_fd.h"
#include "common/url.h"
#include "common/utf8.h"
#include "messaging/velkor_id.h"
#include "net/download.h"
#include "net/http.h"
#include "session/auxiliar.h"
#include "session/equipamento.h"
#include "session/parametro.h"
#include "session/session.h"

namespace velkor {
namespace {

constexpr int kDiasDeLogMantidos = 7;  // besides today's
constexpr const char* kCompartilhamentoPadrao = "/mnt/{HOST}/Exec/";
constexpr std::uint64_t kDownloadTamanhoPadrao = 1073741824;  // 1 GiB

// This executable's log names of today and the days kept, by the moments 24 hours apart.
std::set<std::string> LogsMantidos() {
  std::set<std::string> nomes;
  const DateTime agora = Now();
  for (int dia = 0; dia <= kDiasDeLogMantidos; ++dia)
    nomes.insert(NomeExecutavel() +
                 FormatDateTime("yyyyMMdd", agora - std::chrono::hours(24) * dia) + ".log");
  return nomes;
}

// "*.log" as the suite's folder searches match it: the extension in any case.
bool NomeDeLog(const std::string& nome) {
  return nome.size() >= 4 && UpperCase(nome.substr(nome.size() - 4)) == ".LOG";
}

bool ArquivoRegular(int pasta, const std::string& nome) {
  struct stat info {};
  return ::fstatat(pasta, nome.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode);
}

std::string TextoDoMembro(const nlohmann::json& objeto, const char* nome) {
  auto membro = objeto.find(nome);
  return membro != objeto.end() && membro->is_string() ? membro->get<std::string>() : "";
}

}  // namespace

AtualizaSistema LeAtualizacao(const std::string& FResposta) {
  const nlohmann::json resposta = nlohmann::json::parse(FResposta);
  auto conteudo = resposta.find("Conteudo");
  if (conteudo == resposta.end()) throw std::runtime_error("Resposta sem conteúdo");
  const nlohmann::json atualizacao =
      conteudo->is_string() ? nlohmann::json::parse(conteudo->get<std::string>()) : *conteudo;
  if (!atualizacao.is_object()) throw std::runtime_error("Conteúdo da resposta não é um objeto");
  return {Trim(TextoDoMembro(atualizacao, "Arquivo")), Trim(TextoDoMembro(atualizacao, "Versao")),
          Trim(TextoDoMembro(atualizacao, "URL"))};
}

namespace {

// The answer names the file to fetch and, later, to install beside the running programs:
// only a bare name of the managed list is taken.
bool ArquivoAceito(const std::string& FArquivo, const Trace& trace) {
  if (FArquivo.find("..") != std::string::npos ||
      FArquivo.find_first_of("/\\") != std::string::npos) {
    trace.Note("Nome de arquivo recusado = " + FArquivo);
    return false;
  }
  for (const std::string& gerenciado : FExecList)
    if (SameTextIgnoringCase(gerenciado, FArquivo)) return true;
  trace.Note("Arquivo fora da lista de executáveis = " + FArquivo);
  return false;
}

// FArquivo with its extension replaced ("Zemor.exe" gives "Zemor.zip").
std::string ComExtensao(const std::string& FArquivo, const std::string& extensao) {
  const std::size_t ponto = FArquivo.rfind('.');
  return (ponto == std::string::npos ? FArquivo : FArquivo.substr(0, ponto)) + extensao;
}

OpcoesDownload OpcoesDoRepositorio() {
  OpcoesDownload opcoes;
  opcoes.VerificaTLS = VerificaTLSConfigurado();
  opcoes.HttpPermitido =
      Trim(ParametroIni("INSTALACAO", "RepositorioHttpPermitido", "0", false)) == "1";
  opcoes.SemProgresso = static_cast<int>(std::min<std::uint64_t>(
      ParametroIniLimite("INSTALACAO", "DownloadSemProgressoMs", 300000), INT32_MAX));
  opcoes.TamanhoMaximo =
      ParametroIniLimite("INSTALACAO", "DownloadTamanhoMaximo", kDownloadTamanhoPadrao);
  opcoes.OndeTamanhoMaximo = OndeParametroIni("INSTALACAO", "DownloadTamanhoMaximo");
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
  for (const std::string& base : {repositorio, api})
    if (!base.empty() && EnderecoSob(FUrl, base)) return true;
  trace.Note("Endereço fora do repositório = " + UrlParaLog(FUrl) + " " +
             OndeParametroIni("INSTALACAO", "RepositorioUrl"));
  return false;
}

void RemoveComAssinatura(const std::string& caminho) {
  std::error_code erro;
  std::filesystem::remove(caminho, erro);
  std::filesystem::remove(CaminhoDaAssinatura(caminho), erro);
}

TDownloadModo ModoDoParametro(TDataSession& sessao, const Trace& trace) {
  const std::string texto = Trim(sessao.Parametros().Parametro("DownloadModo", 0).AsString());
  for (TDownloadModo modo :
       {TDownloadModo::DowModRede, TDownloadModo::DowModHTTP, TDownloadModo::DowModNavegador})
    if (texto == std::to_string(static_cast<int>(modo))) return modo;
  if (texto != "0") trace.Note("Modo de download desconhecido = " + texto + ", usados todos");
  return TDownloadModo::DowModTodos;
}

constexpr TDownloadModo kOrdemDosMetodos[] = {TDownloadModo::DowModRede, TDownloadModo::DowModHTTP,
                                              TDownloadModo::DowModNavegador};

// The central's Exec folder as this machine sees it: the template of
// INSTALACAO/CompartilhamentoExec with {HOST} replaced by the host made one safe name, so
// that a name read from the database cannot lead out of the template's place.
std::string PastaCompartilhada(const std::string& FHost) {
  std::string pasta =
      Trim(ParametroIni("INSTALACAO", "CompartilhamentoExec", kCompartilhamentoPadrao, false));
  if (pasta.empty()) pasta = kCompartilhamentoPadrao;
  const std::string host = NomeSeguroParaCaminho(FHost);
  for (std::size_t pos = pasta.find("{HOST}"); pos != std::string::npos;
       pos = pasta.find("{HOST}", pos + host.size()))
    pasta.replace(pos, 6, host);
  return pasta.back() == '/' ? pasta : pasta + "/";
}

bool ArquivoComum(const std::string& caminho) {
  struct stat info {};
  return ::lstat(caminho.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The browser needs a desktop session; a service without one would wait for nothing.
bool SessaoGrafica() {
  for (const char* nome : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* valor = std::getenv(nome);
    if (valor && *valor) return true;
  }
  return false;
}

constexpr const char* kAbreNoNavegador = "/usr/bin/xdg-open";
constexpr int kEsperasPeloNavegador = 300;  // checks, one a second

// The managed executable a file to install stands for: the name itself, or the executable
// of a package ("Zemor.zip" gives "Zemor.exe"); empty when none.
std::string ExecutavelGerenciado(const std::string& FNome) {
  for (const std::string& gerenciado : FExecList)
    if (SameTextIgnoringCase(gerenciado, FNome) ||
        SameTextIgnoringCase(ComExtensao(gerenciado, ".zip"), FNome))
      return gerenciado;
  return "";
}

bool TemExtensao(const std::string& FNome, const std::string& extensao) {
  return FNome.size() >= extensao.size() &&
         SameTextIgnoringCase(FNome.substr(FNome.size() - extensao.size()), extensao);
}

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

enum class Confianca {
  Aceito,    // signed by a trusted key, newer than the installed executable
  Antigo,    // signed, not newer: removed, nothing to install
  Recusado,  // not signed as it must be: removed
};

// A downloaded file of the managed executable FExecutavel (a package or the executable) is
// taken only with its valid signature, for its own name and a version newer than the
// installed one; checked before it is extracted or run.
Confianca ConfiancaDoBaixado(const std::string& FCaminho, const std::string& FExecutavel,
                             AssinaturaArquivo& assinatura, const Trace& trace) {
  if (!ArquivoAssinado(FCaminho, assinatura, trace)) {
    trace.Note("Arquivo baixado recusado e removido = " + FCaminho);
    RemoveComAssinatura(FCaminho);
    return Confianca::Recusado;
  }
  const std::string instalada = VersaoExe(CaminhoDoExecutavel(PastaExec(), FExecutavel), false);
  if (ComparaVersoes(assinatura.Versao, instalada) > 0) return Confianca::Aceito;
  trace.Note("Versão assinada " + assinatura.Versao + " não é superior à instalada " + instalada +
             ", arquivo descartado = " + FCaminho);
  RemoveComAssinatura(FCaminho);
  return Confianca::Antigo;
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

TDataArquivo::TDataArquivo(TDataSession& session) : TDataPadrao(session, "DataArquivo") {}

bool TDataArquivo::Agenda(TComando FComando, const ParametrosDoAgendamento& FParametros) {
  return RegistraAgendamentoUnico(Sessao(), TTipoTarefa::ttaArquivo, FComando, kDataZero,
                                  FParametros);
}

bool TDataArquivo::ComandoVerificaAtualizacaoArquivo(const std::string& FArquivo,
                                                     const std::string& FVersao) {
  Trace trace(Method("ComandoVerificaAtualizacaoArquivo"));
  trace.Detail("FArquivo", FArquivo);
  trace.Detail("FVersao", FVersao);
  const std::string chave = TDataAuxiliar::FWebKey();
  if (Trim(chave).empty()) {
    trace.Note("Chave web não configurada " + OndeParametroIni("INSTALACAO", "WebKey"));
    trace.Result(false);
    return false;
  }
  const nlohmann::ordered_json pedido{{"Arquivo", FArquivo}, {"Versao", ""}, {"URL", ""}};
  std::string resposta;
  if (!TDataVelkorID(Sessao()).EnviaComando(TApiWeb::TComando::cmdAtualizaSistema,
                                            CriptografaByte(chave, pedido.dump()), resposta)) {
    trace.Note("Comando não enviado");
    trace.Result(false);
    return false;
  }
  const AtualizaSistema atualizacao = LeAtualizacao(resposta);
  if (atualizacao.Arquivo.empty()) {
    trace.Note("Nenhum nome de arquivo retornado para atualização");
    trace.Result(false);
    return false;
  }
  if (!ArquivoAceito(atualizacao.Arquivo, trace)) {
    trace.Result(false);
    return false;
  }
  const std::string instalada = VersaoExe(CaminhoDoExecutavel(PastaExec(), FArquivo), false);
  trace.Detail("Versão instalada", instalada);
  trace.Detail("Versão disponível", atualizacao.Versao);
  if (ComparaVersoes(instalada, atualizacao.Versao) >= 0) {
    trace.Note("Arquivo já atualizado");
  } else {
    trace.Note("Agendar download");
    if (!Agenda(TComando::cmdArquivoBaixar,
                {{"ARQUIVO", atualizacao.Arquivo}, {"URL", atualizacao.URL}})) {
      trace.Result(false);
      return false;
    }
  }
  static_cast<void>(TDataAuxiliar(Sessao()).Registro(
      "EXECATUALIZACAOARQUIVOS" + FormatDateTime("yyyyMMdd", Now()), true));
  trace.Result(true);
  return true;
}

bool TDataArquivo::ComandoExecutaDownloadArquivo(const std::string& FArquivo,
                                                 const std::string& FCaminho,
                                                 const ModosDeDownload& FDownloadModos) {
  Trace trace(Method("ComandoExecutaDownloadArquivo"));
  trace.Detail("FArquivo", FArquivo);
  trace.Detail("FCaminho", UrlParaLog(FCaminho));
  downloadFile_.clear();
  if (!ArquivoAceito(FArquivo, trace)) {
    trace.Result(false);
    return false;
  }
  std::string gerenciado;
  if (SameTextIgnoringCase(ComExtensao(FArquivo, ""), NomeExecutavel()) &&
      HostDoGerenciadorDePacotes(gerenciado)) {
    trace.Note(
        "O executável do host é atualizado pelo gerenciador de pacotes, não pelo serviço = " +
        gerenciado);
    trace.Result(true);
    return true;
  }
  const bool pelosModos =
      !FDownloadModos.empty() && !FDownloadModos.count(TDownloadModo::DowModTodos);
  if (!(pelosModos ? BaixaPelosModos(FDownloadModos, FArquivo, FCaminho)
                   : BaixaPeloParametro(FArquivo, FCaminho))) {
    trace.Note("Download do arquivo não executado");
    trace.Result(false);
    return false;
  }
  std::error_code erro;
  if (downloadFile_.empty() || !std::filesystem::is_regular_file(downloadFile_, erro)) {
    trace.Note("Arquivo não encontrado na pasta de destino");
    trace.Result(false);
    return false;
  }
  // A file refused here leaves no installation row: it would be refused again.
  AssinaturaArquivo assinatura;
  const Confianca confianca = ConfiancaDoBaixado(downloadFile_, FArquivo, assinatura, trace);
  if (confianca != Confianca::Aceito) {
    trace.Result(confianca == Confianca::Antigo);
    return confianca == Confianca::Antigo;
  }
  bool finalizar = false;
  if (ComandoExecutaInstalacaoArquivo(downloadFile_, "", finalizar)) {
    trace.Note("Arquivo instalado");
    trace.Result(true);
    return true;
  }
  // A later turn tries again with the file left in the download folder.
  trace.Step("Agenda", "Instalação");
  const bool agendado =
      Agenda(TComando::cmdArquivoInstalar, {{"ARQUIVO", FArquivo}, {"VERSAO", ""}});
  trace.Result(agendado);
  return agendado;
}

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
    versoesAssinadas.push_back(assinatura.Versao);
    const std::string anterior = CaminhoDoExecutavel(PastaExecTempDownload(), executavel);
    if (ArquivoComum(anterior) &&
        ConfiancaDoBaixado(anterior, executavel, assinatura, trace) == Confianca::Aceito)
      versoesAssinadas.push_back(assinatura.Versao);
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
    FVersoesAssinadas.push_back(assinatura.Versao);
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

bool TDataArquivo::BaixaPelosModos(const ModosDeDownload& FModos, const std::string& FArquivo,
                                   const std::string& FCaminho) {
  bool algum = false;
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
  if (modo != TDownloadModo::DowModTodos) return Baixa(modo, FArquivo, FCaminho);
  for (TDownloadModo cada : kOrdemDosMetodos)
    if (Baixa(cada, FArquivo, FCaminho)) return true;
  return false;
}

bool TDataArquivo::Baixa(TDownloadModo FModo, const std::string& FArquivo,
                         const std::string& FCaminho) {
  if (FModo == TDownloadModo::DowModHTTP) return DownloadArquivoHTTP(FArquivo, FCaminho);
  if (FModo == TDownloadModo::DowModRede) return DownloadArquivoRede(FArquivo);
  return DownloadArquivoNavegador(FArquivo, FCaminho);
}

std::string TDataArquivo::OrigemNaRede(const std::string& FArquivo, const Trace& trace) {
  const TEquipamentoPC central = TDataAuxiliar(Sessao()).EquipamentoPCCentral();
  if (central.IdEquipamento == 0) {
    trace.Note("Equipamento central não cadastrado");
    return "";
  }
  // The central is the source: its own file is never fetched onto itself.
  if (central.IdEquipamento == Sessao().Equipamento().EquiptoPC().IdEquipamento) {
    trace.Note("Equipamento central");
    return "";
  }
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
  std::filesystem::remove(PastaExecTempDownload() + ComExtensao(FArquivo, ".old"), erro);
  const std::string destino = PastaExecTempDownload() + FArquivo;
  std::filesystem::remove(CaminhoDaAssinatura(destino), erro);
  const OpcoesDownload limites = OpcoesDoRepositorio();
  const bool copiado =
      CopiaArquivo(origem, destino, trace, limites.TamanhoMaximo, limites.OndeTamanhoMaximo);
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
  const std::string downloads = PastaUsuarioDownloads();
  std::error_code erro;
  if (downloads.empty() || !std::filesystem::is_directory(downloads, erro)) {
    trace.Note("Diretório de downloads não encontrado");
    trace.Result(false);
    return false;
  }
  const std::string nome = NomeSeguroParaCaminho(UrlDecode(url.substr(url.rfind('/') + 1)));
  const std::string baixado = downloads + nome;
  if (ArquivoComum(baixado)) {
    trace.Note("Arquivo download anterior existente = " + baixado);
  } else if (!AbreNoNavegador(url, baixado, trace)) {
    trace.Result(false);
    return false;
  }
  const std::size_t ponto = nome.rfind('.');
  const std::string destino =
      PastaExecTempDownload() +
      ComExtensao(FArquivo, ponto == std::string::npos ? "" : nome.substr(ponto));
  const OpcoesDownload limites = OpcoesDoRepositorio();
  if (!PreparaPastaDeDownload(FArquivo, trace) ||
      !CopiaArquivo(baixado, destino, trace, limites.TamanhoMaximo, limites.OndeTamanhoMaximo)) {
    trace.Note("Não foi possível copiar o arquivo baixado para a pasta de trabalho do sistema");
    trace.Result(false);
    return false;
  }
  // The signature comes the same way, beside the file.
  const std::string assinatura = CaminhoDaAssinatura(baixado);
  std::error_code semAssinatura;
  std::filesystem::remove(CaminhoDaAssinatura(destino), semAssinatura);
  if ((ArquivoComum(assinatura) || AbreNoNavegador(EnderecoDaAssinatura(url), assinatura, trace)) &&
      !CopiaArquivo(assinatura, CaminhoDaAssinatura(destino), trace, kAssinaturaTamanhoMaximo))
    trace.Note("Assinatura não copiada = " + assinatura);
  downloadFile_ = destino;
  trace.Result(true);
  return true;
}

bool TDataArquivo::AbreNoNavegador(const std::string& FUrl, const std::string& FBaixado,
                                   const Trace& trace) {
  ProgramCall chamada;
  chamada.program = kAbreNoNavegador;
  chamada.arguments = {FUrl};
  chamada.timeout = std::chrono::seconds(30);
  const ProgramOutcome resultado = RunProgram(chamada);
  if (!resultado.Succeeded()) {
    trace.Note("Navegador não aberto = " + std::string(kAbreNoNavegador) + " (" +
               resultado.Describe() + ")");
    return false;
  }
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
  fs::create_directories(pasta, erro);
  if (erro || !fs::is_directory(pasta, erro)) {
    trace.Note("Não foi possível criar o diretório de destino");
    return false;
  }
  // An earlier package of the same name is kept aside until the new one is there.
  const std::string anterior = pasta + ComExtensao(FArquivo, ".zip");
  if (!fs::exists(fs::symlink_status(anterior, erro))) return true;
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
  const std::string destino = PastaExecTempDownload() + ComExtensao(FArquivo, ".zip");
  std::error_code erro;
  std::filesystem::remove(CaminhoDaAssinatura(destino), erro);
  OpcoesDownload opcoes = OpcoesDoRepositorio();
  if (!BaixaArquivo(url, destino, opcoes)) {
    trace.Result(false);
    return false;
  }
  downloadFile_ = destino;
  // The signature beside the package; without it the package is refused before it is opened.
  opcoes.TamanhoMaximo = kAssinaturaTamanhoMaximo;
  opcoes.OndeTamanhoMaximo.clear();
  if (!BaixaArquivo(EnderecoDaAssinatura(url), CaminhoDaAssinatura(destino), opcoes))
    trace.Note("Assinatura não baixada");
  trace.Result(true);
  return true;
}

bool TDataArquivo::ComandoExecutaLimpezaLog() {
  Trace trace(Method("ComandoExecutaLimpezaLog"));
  const std::string caminho = PastaExec() + "Log/";
  trace.Detail("Pasta", caminho);
  // Without the trailing '/', which would make the kernel follow a link in the folder's place.
  const std::string semBarra = caminho.substr(0, caminho.size() - 1);
  UniqueFd pasta(::open(semBarra.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!pasta) {
    trace.Note("Pasta de log não aberta (" + std::string(std::strerror(errno)) + ")");
    trace.Result(true);
    return true;
  }
  const std::set<std::string> mantidos = LogsMantidos();
  int excluidos = 0;
  for (const std::string& nome : NomesNaPasta(pasta.get())) {
    if (!NomeDeLog(nome) || mantidos.count(nome) || !ArquivoRegular(pasta.get(), nome)) continue;
    // A link put in the file's place meanwhile is removed itself, never its target.
    if (::unlinkat(pasta.get(), nome.c_str(), 0) == 0)
      ++excluidos;
    else
      trace.Note("Arquivo não excluído = " + nome + " (" + std::strerror(errno) + ")");
  }
  trace.Detail("Arquivos excluídos", excluidos);
  trace.Result(true);
  return true;
}

}  // namespace velkor
