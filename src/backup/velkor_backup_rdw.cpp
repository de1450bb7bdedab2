#include "backup/velkor_backup_rdw.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "backup/pastas_backup.h"
#include "backup/progresso.h"
#include "common/beneath.h"
#include "common/clock.h"
#include "common/config_ini.h"
#include "common/durable_file.h"
#include "common/files.h"
#include "common/folders.h"
#include "common/log.h"
#include "common/text.h"
#include "common/trace.h"
#include "common/unique_fd.h"
#include "common/utf8.h"
#include "data/database_utils.h"
#include "db/connection.h"
#include "net/http.h"
#include "queue/agendamento.h"
#include "queue/conclusao.h"
#include "session/auxiliar.h"
#include "session/empresa.h"
#include "session/equipamento.h"
#include "session/parametro.h"
#include "session/session.h"
#include "zip/archiver.h"
#include "zip/repack.h"
#include "zip/volumes.h"

namespace velkor {

using ordered_json = nlohmann::ordered_json;

namespace {

namespace fs = std::filesystem;

constexpr const char* kGrupo = "TDataCentralBackupRDW.EventosBackup";
constexpr const char* kEvento = "EnviaBackupNuvemParticionado";
constexpr const char* kUserAgent =
    "Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/41.0.2227.0 Safari/537.36";
constexpr int kPortaPadrao = kPortaServidorBackupPadrao;
constexpr int kTempoLimite = 10000;  // ms to connect, and without a byte moving
constexpr std::int64_t kTamanhoPadraoMB = 40;
// Volumes are at most BackupNuvemTamanho's 2000 MB: a larger file is not a volume of ours.
constexpr std::uint64_t kVolumeMaximo = std::uint64_t(2) << 30;
constexpr const char* kFbk = "DADOS.FBK";

// A volume folder made by this module: directly below its working folder (Temp/Nuvem/, a
// folder of its own, so a backup's name never meets the other working folders). Volumes of a
// backup made in its second archive mode lie beside the backup, whose folder stays.
bool PastaDeVolumes(const std::string& pasta) {
  std::error_code ec;
  const fs::path real = fs::weakly_canonical(pasta, ec);
  if (ec) return false;
  const fs::path raiz = fs::weakly_canonical(fs::path(PastaNuvem()).parent_path(), ec);
  return !ec && real.parent_path() == raiz;
}

// A second name for the file (the archiver removes what it packs, and the file stays); a
// durable copy where a link cannot be made (another file system). False when neither can.
bool LigaOuCopia(const std::string& origem, const std::string& destino) {
  std::error_code ec;
  if (fs::equivalent(origem, destino, ec)) return true;  // already that file
  fs::remove(destino, ec);
  fs::create_hard_link(origem, destino, ec);
  if (!ec) return true;
  UniqueFd fonte(::open(origem.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat info {};
  if (!fonte || ::fstat(fonte.get(), &info) != 0) return false;
  try {
    // The source's permissions, as a copy of the file keeps them.
    DurableFile copia(destino,
                      {.mode = static_cast<mode_t>(info.st_mode & 07777), .exactMode = true});
    if (!copia.CopyFrom(fonte.get(), origem)) return false;
    copia.Commit();
    return true;
  } catch (const std::system_error&) {
    return false;  // the caller says the copy failed
  }
}

// The archive's DADOS.FBK alone in the new archive `novo`, deflated (zip/repack.h); an
// archive that already holds DADOS.FBK alone, deflated (a backup of the main database, the
// usual one), is taken as it is. False when the archive has no DADOS.FBK; a damaged or
// unreadable archive throws.
bool ReempacotaFbk(const std::string& arquivo, const std::string& novo) {
  switch (ReempacotaEntrada(arquivo, kFbk, novo)) {
    case Reempacotamento::Ausente: return false;
    case Reempacotamento::JaSozinha:
      if (!LigaOuCopia(arquivo, novo))
        throw std::runtime_error("Arquivo " + arquivo + " não pôde ser copiado em " + novo);
      return true;
    case Reempacotamento::Feito: return true;
  }
  return false;
}

std::int64_t InteiroDoParametro(TDataSession& sessao, const char* nome, std::int64_t padrao) {
  const std::int64_t valor = sessao.Parametros().Parametro(nome, padrao).TryInteger().value_or(0);
  if (valor > 0) return valor;
  AdicionaLog(std::string("-Parâmetro ") + nome + " inválido, usado " + std::to_string(padrao) +
              ";");
  return padrao;
}

// The server's address of Config.ini VelkorBackupRdwUrl: "http://HOST[:PORT][/]" or
// "https://HOST[:PORT][/]"; false when it is not one.
bool LeUrlDoServidor(const std::string& url, RestDWCliente& cliente) {
  const std::string baixa = LowerCase(url);
  std::string resto;
  if (StartsWith(baixa, "https://")) {
    cliente.Esquema = "https";
    resto = url.substr(8);
  } else if (StartsWith(baixa, "http://")) {
    cliente.Esquema = "http";
    resto = url.substr(7);
  } else {
    return false;
  }
  while (!resto.empty() && resto.back() == '/') resto.pop_back();
  if (resto.empty() || resto.find_first_of("/@?# ") != std::string::npos) return false;
  const std::size_t doisPontos = resto.find(':');
  cliente.Host = resto.substr(0, doisPontos);
  if (cliente.Host.empty()) return false;
  if (doisPontos == std::string::npos) return true;
  const std::string porta = resto.substr(doisPontos + 1);
  if (porta.empty() || porta.size() > 5 ||
      porta.find_first_not_of("0123456789") != std::string::npos)
    return false;
  const int numero = std::stoi(porta);
  if (numero < 1 || numero > 65535) return false;
  cliente.Porta = numero;
  return true;
}

}  // namespace

struct TDataVelkorBackupRDW::Envio {
  std::string origem;   // the path the call was given
  std::string arquivo;  // the file whose bytes travel
  std::string nome;
  int parte = 0;
  int total = 0;
};

TDataVelkorBackupRDW::TDataVelkorBackupRDW(TDataSession& session, TAgendamento FAgendamento)
    : TDataPadrao(session, "DataVelkorBackupRDW"), agendamento_(std::move(FAgendamento)) {}

bool TDataVelkorBackupRDW::RegistraProximoVolume(const std::string& FArquivo) {
  // The upload's rows pass on one to the next: a row that ran again after a stop would send
  // the rest of the archive twice over, so each row is concluded with the next one's
  // writing, and the row with its ARQUIVO or neither.
  Connection::Transaction juntos(ConDADOS());
  // Only the volume: an ID_BACKUP would start the upload over.
  if (!FArquivo.empty() &&
      !RegistraAgendamentoUnico(Sessao(), TTipoTarefa::ttaBackup, TComando::cmdBackupEnviarNuvem,
                                Now(), {{"ARQUIVO", FArquivo}}))
    return false;
  // A row already concluded, or a call outside the queue, has no mark to write.
  static_cast<void>(ConcluiAgendamento(ConDADOS(), agendamento_));
  juntos.Commit();
  proximoVolume_ = FArquivo;
  return true;
}

RestDWCliente ServidorDeBackupConfigurado(std::int64_t FPorta) {
  RestDWCliente servidor;
  servidor.Porta = FPorta > 0 && FPorta < 65536 ? static_cast<int>(FPorta) : kPortaPadrao;
  // Where the company's database goes is the operator's word: Config.ini's address, else the
  // central server over http. The shared database names no server.
  const std::string url = Trim(ParametroIni("INSTALACAO", "VelkorBackupRdwUrl", "", false));
  if (url.empty()) {
    servidor.Host = RestDWCliente::DaConfiguracao().Host;
  } else if (!LeUrlDoServidor(url, servidor)) {
    AdicionaLog("-Endereço inválido " + OndeParametroIni("INSTALACAO", "VelkorBackupRdwUrl") +
                ": " + url + ", nada é enviado;");
    servidor.Host.clear();
  }
  servidor.VerificaTLS = VerificaTLSConfigurado();
  servidor.CadeiaCA = Trim(ParametroIni("INSTALACAO", "VelkorBackupRdwCA", "", false));
  return servidor;
}

void TDataVelkorBackupRDW::ConfigClientREST() {
  const RestDWCliente central = RestDWCliente::DaConfiguracao();
  RESTClientPooler_ = ServidorDeBackupConfigurado(
      InteiroDoParametro(Sessao(), "VelkorBackupRdwPorta", kPortaPadrao));
  const std::string doBanco =
      Trim(Sessao().Parametros().Parametro("VelkorBackupRdwHost", "").AsString());
  if (!doBanco.empty() && !SameTextIgnoringCase(doBanco, RESTClientPooler_.Host))
    AdicionaLog("-Parâmetro VelkorBackupRdwHost ignorado (" + doBanco +
                "): o servidor de backup vem de " +
                OndeParametroIni("INSTALACAO", "VelkorBackupRdwUrl") + " ou de " +
                OndeParametroIni("INSTALACAO", "CentralHost") + ";");
  RESTClientPooler_.Usuario = central.Usuario;
  RESTClientPooler_.Senha = central.Senha;
  RESTClientPooler_.ConnectTimeout = kTempoLimite;
  RESTClientPooler_.RequestTimeout = kTempoLimite;
  RESTClientPooler_.UserAgent = kUserAgent;
}

bool TDataVelkorBackupRDW::ArquivoPermitido(const Trace& trace, const std::string& FFile) {
  auto recusa = [&](const std::string& motivo) {
    trace.Note("Arquivo recusado para o envio à nuvem (" + FFile + "): " + motivo);
    return false;
  };
  if (ParteDoNome(FFile) < 0)
    return recusa("só um arquivo .zip ou um volume .z01 a .z99 de um backup é enviado");
  const fs::path caminho(FFile);
  if (!caminho.is_absolute()) return recusa("caminho relativo");
  for (const fs::path& parte : caminho)
    if (parte == "..") return recusa("caminho com \"..\"");
  // Links are followed to where they lead: a link to a file outside stays outside. The
  // backup folders are those a run may write (a recorded row names no other place).
  std::string motivo;
  if (IsBeneath(ConfinamentoDaNuvem(Sessao().Empresa().Nome()), FFile, motivo)) return true;
  if (EndsWith(motivo, " fora das pastas permitidas"))
    return recusa("fora das pastas de backup e de volumes");
  return recusa(motivo);
}

bool TDataVelkorBackupRDW::ReempacotaEDivide(const Trace& trace, std::string& FFile) {
  const std::string temporario = PastaNuvem();
  std::error_code ec;
  fs::create_directories(temporario, ec);
  const std::string nome = ExtractFileNameOnly(FFile);
  const std::string reempacotado = temporario + nome + ".zip";
  const std::string pasta = temporario + nome + "/";

  trace.Step("Executa", "Reempacotamento");
  Cronometro reempacotamento;
  if (!ReempacotaFbk(FFile, reempacotado)) {
    trace.Note("Arquivo FBK não encontrado no arquivo ZIP. (" + FFile + ")");
    return false;
  }
  if (!Existe(reempacotado)) {
    trace.Note("Novo arquivo ZIP não encontrado no diretório temporário. (" + reempacotado + ")");
    return false;
  }
  Progresso(trace, "Reempacotamento de " + FFile + " em " + reempacotado,
            TamanhoArquivo(reempacotado), reempacotamento.Segundos());

  trace.Step("Executa", "Divisão em volumes");
  // Volumes of an earlier attempt would be counted as this one's.
  if (fs::is_directory(fs::symlink_status(pasta, ec))) DeleteDir(pasta);
  if (!fs::create_directory(pasta, ec) || ec) {
    trace.Note("Não foi possível criar o diretório temporário. (" + pasta + ")");
    return false;
  }
  if (!LigaOuCopia(reempacotado, pasta + nome + ".zip")) {
    trace.Note("Erro: Ao copiar arquivo para novo diretório");
    DeleteDir(pasta);
    return false;
  }
  Cronometro divisao;
  const auto volumeKiB = static_cast<std::uint64_t>(
                             InteiroDoParametro(Sessao(), "BackupNuvemTamanho", kTamanhoPadraoMB)) *
                         1024;
  const std::string semExtensao = pasta + nome + "P";
  if (!CompactaEmVolumes(Sessao().Aux().CaminhoDoCompactador(), semExtensao, pasta, volumeKiB, true)) {
    trace.Note("Erro ao executar comando WinRAR");
    DeleteDir(pasta);
    return false;
  }
  FFile = semExtensao + ".zip";
  std::int64_t bytes = 0;
  for (int parte = 0, total = ContaVolumes(FFile); parte <= total; ++parte)
    bytes += TamanhoArquivo(parte == 0 ? FFile : NomeDoVolume(semExtensao, parte));
  Progresso(trace,
            "Divisão de " + reempacotado + " em volumes de " + std::to_string(volumeKiB) +
                " KiB em " + pasta,
            bytes, divisao.Segundos());
  return true;
}

bool TDataVelkorBackupRDW::Envia(const Trace& trace, const Envio& envio) {
  std::string recusa;
  if (!Existe(envio.arquivo)) {
    trace.Note("Arquivo não encontrado no diretório");
    return false;
  }
  // Opened and checked now, read while it is sent: the volume is never held in memory.
  UniqueFd volume;
  std::uint64_t tamanho = 0;
  if (!AbreArquivoComum(envio.arquivo, kVolumeMaximo, "", volume, tamanho, recusa)) {
    trace.Note("Arquivo " + envio.arquivo + " recusado: " + recusa);
    return false;
  }

  ordered_json parametros;
  parametros["CNPJ"] = Sessao().Empresa().CNPJCPF();
  parametros["Registro"] = Sessao().Empresa().IdwPessoa();
  parametros["Parte"] = envio.parte;
  parametros["Total"] = envio.total;
  parametros["Nome"] = envio.nome;
  parametros["IdcBackup"] = 0;
  parametros["BkpId"] = 0;
  parametros["BkpDataHora"] = FormatDateTime("yyyy-mm-ddThh:nn:ss.zzz", Now());
  parametros["BkpArquivo"] = envio.origem;
  parametros["BkpEmail"] = "";
  parametros["BkpExterno"] = "";
  for (const char* nome : {"CNPJ", "Registro", "Nome"})
    trace.Detail(nome, parametros[nome].get<std::string>());
  trace.Detail("Parte", envio.parte);
  trace.Detail("Total", envio.total);
  // The content only by its size: it is the company's database.
  trace.Detail("Arquivo", std::to_string(tamanho) + " bytes");

  trace.Step("Executa", "Envio de requisição");
  const BlocoDeArquivo bloco{"Arquivo", volume.get(), tamanho, envio.arquivo};
  Cronometro envioDoVolume;
  const RetornoEvento retorno = ChamaEvento(RESTClientPooler_, kGrupo, kEvento, parametros, &bloco);
  Progresso(trace, "Envio de " + envio.nome, static_cast<std::int64_t>(tamanho),
            envioDoVolume.Segundos());
  if (!retorno.Enviado) {
    trace.Note("Requisição não enviada");
    return false;
  }
  if (!retorno.Erro.empty()) {
    trace.Note("Erro no retorno da requisição (" + retorno.Erro + ")");
    return false;
  }
  const bool aceito = ResultVerdadeiro(retorno.Parametros);
  trace.Detail("Result", aceito);
  return aceito;
}

bool TDataVelkorBackupRDW::EnviaBackupNuvemParticionado(const std::string& FFile) {
  Trace trace(Method("EnviaBackupNuvemParticionado"));
  trace.Detail("FFile", FFile);
  try {
    if (!ArquivoPermitido(trace, FFile)) return false;
    if (!Existe(FFile)) {
      trace.Note("Arquivo não encontrado");
      return false;
    }
    // Checked before any work: the maker's own machines leave nothing behind either.
    const TEquipamentoPC& pc = Sessao().Equipamento().EquiptoPC();
    if (pc.ServidorWeb || pc.TerminalSuporte) {
      trace.Note("ServidorWeb ou TerminalSuporte! Execução em testes! Procedimento encerrado!");
      return true;
    }
    ConfigClientREST();
    if (RESTClientPooler_.Host.empty()) {
      trace.Note("Servidor de backup não configurado (VelkorBackupRdwHost, CentralHost)");
      return false;
    }
    if (RESTClientPooler_.Esquema == "http")
      trace.Note("Envio sem criptografia (http://" + RESTClientPooler_.Host + ":" +
                 std::to_string(RESTClientPooler_.Porta) + ")");
    Envio envio;
    envio.origem = FFile;
    envio.arquivo = FFile;
    envio.parte = ParteDoNome(FFile);
    if (envio.parte == 0 && !ReempacotaEDivide(trace, envio.arquivo)) return false;
    envio.nome = fs::path(envio.arquivo).filename().string();
    envio.total = ContaVolumes(envio.arquivo);
    if (!Envia(trace, envio)) return false;

    if (envio.parte < envio.total) {
      const std::string proximo = NomeDoVolume(NameOnly(envio.arquivo), envio.parte + 1);
      trace.Step("Registra", "Envio do volume " + proximo);
      if (!RegistraProximoVolume(proximo)) {
        trace.Note("Não foi possível registrar o envio do próximo volume");
        return false;
      }
    }
    // The last volume accepted: its row is concluded before the folder goes, so that a stop
    // between them leaves no row for a volume that is no longer there.
    if (envio.parte >= envio.total && !RegistraProximoVolume("")) {
      trace.Note("Não foi possível registrar a conclusão do envio");
      return false;
    }
    trace.Note("\"EnviaBackupNuvemParticionado\" executado com sucesso");
    const std::string pasta = fs::path(envio.arquivo).parent_path().string();
    if (envio.parte >= envio.total && PastaDeVolumes(pasta)) DeleteDir(pasta);
    return true;
  } catch (const std::exception& e) {
    trace.Note("Erro: " + std::string(e.what()));
    return false;
  }
}

}  // namespace velkor
