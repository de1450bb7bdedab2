#include "backup/velkor_backup_rdw.h"

#include <zip.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <vector>

#include "backup/pastas_backup.h"
#include "backup/progresso.h"
#include "common/arquivador.h"
#include "common/beneath.h"
#include "common/clock.h"
#include "common/config_ini.h"
#include "common/files.h"
#include "common/folders.h"
#include "common/log.h"
#include "common/text.h"
#include "common/trace.h"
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
// A volume is read whole into memory to be sent: larger files are not volumes of ours.
constexpr std::uint64_t kVolumeMaximo = std::uint64_t(2) << 30;
constexpr int kUltimoVolume = 99;
constexpr const char* kFbk = "DADOS.FBK";

bool Existe(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::exists(fs::symlink_status(path, ec));
}

// The number of the volume by its name: 0 for ".zip", n for ".z01" to ".z99" (any case),
// -1 for any other name.
int ParteDoNome(const std::string& path) {
  const std::string extensao = LowerCase(fs::path(path).extension().string());
  if (extensao == ".zip") return 0;
  if (extensao.size() != 4 || extensao[1] != 'z' ||
      !std::isdigit(static_cast<unsigned char>(extensao[2])) ||
      !std::isdigit(static_cast<unsigned char>(extensao[3])))
    return -1;
  const int parte = (extensao[2] - '0') * 10 + (extensao[3] - '0');
  return parte >= 1 ? parte : -1;
}

std::string NomeDoVolume(const std::string& semExtensao, int parte) {
  char extensao[16];
  std::snprintf(extensao, sizeof extensao, ".z%02d", parte);
  return semExtensao + extensao;
}

// The numbered volumes beside the final volume, counted up to the first one missing.
int ContaVolumes(const std::string& volumeFinal) {
  const std::string semExtensao = NameOnly(volumeFinal);
  int total = 0;
  while (total < kUltimoVolume && Existe(NomeDoVolume(semExtensao, total + 1))) ++total;
  return total;
}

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

struct ZipDescarta {
  void operator()(zip_t* za) const { zip_discard(za); }
};
using Zip = std::unique_ptr<zip_t, ZipDescarta>;

Zip AbreZip(const std::string& path, int modo) {
  int erro = 0;
  zip_t* za = zip_open(path.c_str(), modo, &erro);
  if (za) return Zip(za);
  zip_error_t detalhe;
  zip_error_init_with_code(&detalhe, erro);
  const std::string texto = zip_error_strerror(&detalhe);
  zip_error_fini(&detalhe);
  throw std::runtime_error("Arquivo ZIP " + path + " não pôde ser aberto: " + texto);
}

// Reads the entry through once: libzip checks its CRC at the end, so a damaged backup is
// refused instead of being sent.
void VerificaEntrada(zip_t* za, zip_uint64_t indice, const std::string& path) {
  zip_file_t* entrada = zip_fopen_index(za, indice, 0);
  if (!entrada) throw std::runtime_error("Arquivo ZIP " + path + ": " + zip_strerror(za));
  std::vector<char> bloco(1 << 20);
  zip_int64_t lidos = 0;
  while ((lidos = zip_fread(entrada, bloco.data(), bloco.size())) > 0) {
  }
  const std::string erro = lidos < 0 ? zip_file_strerror(entrada) : "";
  zip_fclose(entrada);
  if (lidos < 0) throw std::runtime_error("Arquivo ZIP " + path + " danificado: " + erro);
}

// A second name for the file (the archiver removes what it packs, and the file stays); a
// copy where a link cannot be made (another file system).
bool LigaOuCopia(const std::string& origem, const std::string& destino) {
  std::error_code ec;
  if (fs::equivalent(origem, destino, ec)) return true;  // already that file
  fs::remove(destino, ec);
  fs::create_hard_link(origem, destino, ec);
  if (!ec) return true;
  ec.clear();
  return fs::copy_file(origem, destino, fs::copy_options::overwrite_existing, ec) && !ec;
}

// The archive's DADOS.FBK alone in the new archive `novo`, deflated. The entry's
// compressed data is copied as it is (a second deflate of a large database would double
// the work), and an archive that already holds DADOS.FBK alone, deflated (a backup of the
// main database, the usual one), is taken as it is; the new archive is written beside and
// renamed. False when the archive has no DADOS.FBK; a damaged or unreadable archive throws.
bool ReempacotaFbk(const std::string& arquivo, const std::string& novo) {
  Zip origem = AbreZip(arquivo, ZIP_RDONLY | ZIP_CHECKCONS);
  const zip_int64_t indice = zip_name_locate(origem.get(), kFbk, ZIP_FL_NOCASE);
  if (indice < 0) return false;
  const auto entrada = static_cast<zip_uint64_t>(indice);
  VerificaEntrada(origem.get(), entrada, arquivo);
  zip_stat_t info;
  zip_stat_init(&info);
  if (zip_stat_index(origem.get(), entrada, 0, &info) != 0)
    throw std::runtime_error("Arquivo ZIP " + arquivo + ": " + zip_strerror(origem.get()));
  const bool deflado = (info.valid & ZIP_STAT_COMP_METHOD) && info.comp_method == ZIP_CM_DEFLATE;
  if (deflado && zip_get_num_entries(origem.get(), 0) == 1 && std::string(info.name) == kFbk) {
    if (!LigaOuCopia(arquivo, novo))
      throw std::runtime_error("Arquivo " + arquivo + " não pôde ser copiado em " + novo);
    return true;
  }

  const std::string temporario = novo + ".parcial";
  std::error_code ec;
  fs::remove(temporario, ec);
  Zip destino = AbreZip(temporario, ZIP_CREATE | ZIP_TRUNCATE);
  zip_source_t* fonte = zip_source_zip(destino.get(), origem.get(), entrada, 0, 0, -1);
  if (!fonte)
    throw std::runtime_error("Reempacotamento: " + std::string(zip_strerror(destino.get())));
  const zip_int64_t novoIndice = zip_file_add(destino.get(), kFbk, fonte, ZIP_FL_ENC_UTF_8);
  if (novoIndice < 0) {
    zip_source_free(fonte);
    throw std::runtime_error("Reempacotamento: " + std::string(zip_strerror(destino.get())));
  }
  // An entry stored without compression is deflated now.
  if (!deflado)
    zip_set_file_compression(destino.get(), static_cast<zip_uint64_t>(novoIndice), ZIP_CM_DEFLATE,
                             6);
  if (zip_close(destino.get()) != 0) {
    const std::string erro = zip_strerror(destino.get());
    fs::remove(temporario, ec);
    throw std::runtime_error("Reempacotamento em " + novo + ": " + erro);
  }
  static_cast<void>(destino.release());  // closed above
  fs::rename(temporario, novo);
  return true;
}

std::int64_t InteiroDoParametro(TDataSession& sessao, const char* nome, std::int64_t padrao) {
  try {
    const std::int64_t valor = sessao.Parametros().Parametro(nome, padrao).AsInteger();
    if (valor > 0) return valor;
  } catch (const std::invalid_argument&) {
  }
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
  if (!CompactaEmVolumes(Sessao().Aux().CaminhoExecWinRAR(), semExtensao, pasta, volumeKiB, true)) {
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
  std::string bytes, recusa;
  if (!Existe(envio.arquivo)) {
    trace.Note("Arquivo não encontrado no diretório");
    return false;
  }
  if (!LeArquivoComum(envio.arquivo, kVolumeMaximo, "", bytes, recusa)) {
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
  trace.Detail("Arquivo", std::to_string(bytes.size()) + " bytes");

  trace.Step("Executa", "Envio de requisição");
  const BlocoDeBytes bloco{"Arquivo", bytes};
  Cronometro envioDoVolume;
  const RetornoEvento retorno = ChamaEvento(RESTClientPooler_, kGrupo, kEvento, parametros, &bloco);
  Progresso(trace, "Envio de " + envio.nome, static_cast<std::int64_t>(bytes.size()),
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
