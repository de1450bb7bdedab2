#include "backup/data_backup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "backup/arquivo_em_uso.h"
#include "backup/gbak.h"
#include "backup/pastas_backup.h"
#include "backup/progresso.h"
#include "backup/velkor_backup_rdw.h"
#include "common/beneath.h"
#include "common/config_ini.h"
#include "common/durable_file.h"
#include "common/files.h"
#include "common/folders.h"
#include "common/text.h"
#include "common/trace.h"
#include "common/utf8.h"
#include "data/database_utils.h"
#include "db/connection.h"
#include "messaging/email.h"
#include "net/smtp_client.h"
#include "queue/agendamento.h"
#include "queue/conclusao.h"
#include "session/auxiliar.h"
#include "session/empresa.h"
#include "session/parametro.h"
#include "session/session.h"
#include "zip/archiver.h"
#include "zip/create.h"
#include "zip/extract.h"
#include "zip/volumes.h"

namespace velkor {
namespace {

namespace fs = std::filesystem;

constexpr const char* kGbakPadrao = "/usr/bin/gbak";
constexpr std::int64_t kVolumePadraoKiB = 25000;

bool Existe(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::exists(fs::symlink_status(path, ec));
}

std::string SemDelim(std::string pasta) {
  while (pasta.size() > 1 && pasta.back() == '/') pasta.pop_back();
  return pasta;
}

// The folder that holds the file or folder, with a trailing '/'.
std::string PastaPai(const std::string& path) {
  return WithDelim(fs::path(SemDelim(path)).parent_path().string());
}

std::string NomeDoArquivo(const std::string& path) { return fs::path(path).filename().string(); }

// The local path of a database named "host:/path" (also "host/port:/path"), which gbak is
// given when the server form failed; empty for a local path. A colon that is not followed
// by an absolute path is part of a folder name, not a host.
std::string CaminhoLocalDoBanco(const std::string& fonte) {
  const auto doisPontos = fonte.find(':');
  if (doisPontos == std::string::npos) return {};
  std::string local = fonte.substr(doisPontos + 1);
  return StartsWith(local, "/") ? local : std::string();
}

std::string TrocaSemCaixa(const std::string& texto, const std::string& de,
                          const std::string& para) {
  auto baixa = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  const std::string texto_ = baixa(texto), de_ = baixa(de);
  std::string resultado;
  std::size_t inicio = 0;
  for (auto p = texto_.find(de_); p != std::string::npos; p = texto_.find(de_, inicio)) {
    resultado += texto.substr(inicio, p - inicio) + para;
    inicio = p + de.size();
  }
  return resultado + texto.substr(inicio);
}

std::int64_t TamanhoDosVolumes(const std::string& arquivo) {
  std::int64_t total = 0;
  for (const std::string& volume : VolumesDoArquivo(arquivo))
    total += std::max<std::int64_t>(0, TamanhoArquivo(volume));
  return total;
}

// Copies the open file durably under the name, never over an existing file, so a copy cut
// short (a full disk) never leaves a file under the final name that a retry would refuse to
// overwrite. The file copied is the one opened (a row's path was judged when it was opened).
// False when the name is taken or the copy fails; the copy's step logs it.
bool CopiaSemSobrescrever(int origem, const std::string& destino) {
  if (Existe(destino)) return false;
  struct stat info {};
  if (::fstat(origem, &info) != 0 || !S_ISREG(info.st_mode)) return false;
  try {
    DurableFile saida(destino, {.mode = static_cast<mode_t>(info.st_mode & 07777)});
    return saida.CopyFrom(origem, destino) && saida.CommitNew();
  } catch (const std::system_error&) {
    return false;  // the step's own log line says the copy failed
  }
}

bool CopiaSemSobrescrever(const std::string& origem, const std::string& destino) {
  UniqueFd entrada(::open(origem.c_str(), O_RDONLY | O_CLOEXEC));
  return entrada && CopiaSemSobrescrever(entrada.get(), destino);
}

// False with "-Caminho recusado (NAME): reason;" when the path a row named is not beneath
// the folders of its purpose.
bool CaminhoPermitido(const Trace& trace, const Confinement& confinamento, const char* nome,
                      const std::string& path) {
  std::string recusa;
  if (IsBeneath(confinamento, path, recusa)) return true;
  trace.Note(std::string("Caminho recusado (") + nome + "): " + recusa);
  return false;
}

bool PastaSemArquivos(const std::string& pasta) {
  std::error_code ec;
  for (const auto& entrada : fs::directory_iterator(pasta, ec))
    if (entrada.is_regular_file(ec)) return false;
  return true;
}

// The connection's parameters as its last connect built them (a connect builds them).
const ConnectionParams& ParametrosDe(Connection& conexao) {
  if (!conexao.Connected()) conexao.Connect();
  return conexao.Params();
}

}  // namespace

TDataBackup::TDataBackup(TDataSession& session, TAgendamento FAgendamento)
    : TDataPadrao(session, "DataBackup"), agendamento_(std::move(FAgendamento)) {}

// ---- gbak -------------------------------------------------------------------------------------

bool TDataBackup::Gbak(bool backup, const std::string& origem, const std::string& destino) {
  Trace trace(Method(backup ? "GbakBackup" : "GbakRestore"));
  trace.Detail(backup ? "FArquivoFDB" : "FArquivoFBK", origem);
  trace.Detail(backup ? "FArquivoFBK" : "FArquivoFDB", destino);
  const std::string tipo = backup ? "FBK" : "FDB";
  if (Existe(destino)) {
    if (!backup) {
      trace.Note("Arquivo FDB = " + destino + " jà existente");
      return false;
    }
    trace.Note("Arquivo FBK = " + destino + " jà existente, o sistema irá substituir");
  }
  // gbak gets the database password: it comes from the operator (Config.ini) or the
  // system's list, never from the shared database.
  const std::string configurado = GbakDaConfiguracao();
  const std::string gbak = LocalizaGbak(configurado);
  const std::string doBanco =
      Trim(Sessao().Parametros().Parametro("BackupGbakExec", kGbakPadrao).AsString());
  if (!doBanco.empty() && doBanco != gbak)
    trace.Note("Parâmetro BackupGbakExec ignorado (" + doBanco + "): o gbak vem de " +
               OndeParametroIni("INSTALACAO", "BackupGbakExec") +
               " ou de /usr/bin/gbak, /opt/firebird/bin/gbak");
  if (gbak.empty()) {
    trace.Note("gbak não encontrado (BackupGbakExec = " + configurado + ")");
    return false;
  }
  trace.Detail("Gbak", gbak);
  const ConnectionParams& conexao = ParametrosDe(ConDADOS());
  const CredenciaisGbak credenciais{conexao.User_Name, conexao.Password};
  const ResultadoGbak resultado = backup ? ExecutaGbakBackup(gbak, origem, destino, credenciais)
                                         : ExecutaGbakRestore(gbak, origem, destino, credenciais);
  // A file left by a gbak that failed may be cut short: only exit status 0 counts.
  if (!resultado.concluido) {
    trace.Detail("Falha do gbak", resultado.falha);
    return false;
  }
  if (!Existe(destino)) {
    trace.Note("Arquivo " + tipo + " = " + destino + " não existente");
    return false;
  }
  const std::int64_t tamanho = TamanhoArquivo(destino);
  if (tamanho <= 1) {
    trace.Note("Tamanho do arquivo " + tipo + " inválido");
    return false;
  }
  // gbak's own line gave the size and the duration.
  trace.Detail("Tamanho", tamanho);
  trace.Result(true);
  return true;
}

bool TDataBackup::GbakBackup(const std::string& FArquivoFDB, const std::string& FArquivoFBK) {
  return Gbak(true, FArquivoFDB, FArquivoFBK);
}

bool TDataBackup::GbakRestore(const std::string& FArquivoFBK, const std::string& FArquivoFDB) {
  return Gbak(false, FArquivoFBK, FArquivoFDB);
}

// ---- the backup run ---------------------------------------------------------------------------

std::string TDataBackup::PastaDeTrabalho(const std::string& FCaminho, const std::string& base,
                                         DateTime agora) {
  if (!Trim(FCaminho).empty()) return WithDelim(FCaminho) + base;
  std::string pasta = PastaUsuarioDocumentos();
  if (!IsSwitchOn(Sessao().Parametros().Parametro("MatrizBancoUnico", 1)))
    pasta += NomeSeguroParaCaminho(Sessao().Empresa().Nome()) + "/";
  return pasta + "Backup/" + FormatDateTime("yyyy/MM/dd/", agora) + base;
}

Confinement TDataBackup::PastasDosBackups() {
  return ConfinamentoDosBackups(Sessao().Empresa().Nome());
}

bool TDataBackup::CriaPastaDeTrabalho(const Trace& trace, bool pastaPadrao) {
  const Confinement backups = PastasDosBackups();
  const std::string trabalho = SemDelim(pathBackup_);
  std::error_code ec;
  // The dated folders of the documents are the host's own; a row's CAMINHO is judged before
  // anything is made in it.
  CriaPastaDosDocumentos(Sessao().Empresa().Nome(), trabalho);
  if (pastaPadrao) fs::create_directories(PastaPai(trabalho), ec);
  if (!CaminhoPermitido(trace, backups, "CAMINHO", trabalho)) return false;
  fs::create_directories(PastaPai(trabalho), ec);
  // The work folder is made by this run: a folder already at its name (left by another run,
  // or one the host did not make) is neither packed nor deleted; the run takes a new one.
  std::string feita = trabalho;
  if (ec || ::mkdir(trabalho.c_str(), 0777) != 0) {
    if (ec || errno != EEXIST) {
      trace.Note("Não foi possível criar o diretório");
      return false;
    }
    feita = trabalho + ".XXXXXX";
    if (!::mkdtemp(feita.data())) {
      trace.Note("Não foi possível criar o diretório");
      return false;
    }
    trace.Note("Pasta de trabalho já existente, o backup usa a pasta nova " + feita);
  }
  // Judged again once made: a link planted on the way is not followed out.
  if (!CaminhoPermitido(trace, backups, "CAMINHO", feita)) {
    ::rmdir(feita.c_str());
    return false;
  }
  pathBackup_ = feita;
  escritos_.clear();
  return true;
}

bool TDataBackup::CopiaBanco(const Trace& trace, const std::string& fonte, const std::string& pasta,
                             const std::string& fbk, const std::string& falhaGbak,
                             const std::string& falhaCopia) {
  trace.Detail("Banco", fonte);
  const std::int64_t modo = Sessao().Parametros().Parametro("BackupGbak", 1).AsInteger();
  if (modo == 1) {
    if (GbakBackup(fonte, pasta + fbk)) {
      escritos_.push_back(pasta + fbk);
      return true;
    }
    trace.Note(falhaGbak + pasta + NomeDoArquivo(fonte));
    const std::string local = CaminhoLocalDoBanco(fonte);
    if (local.empty()) return false;
    trace.Note("Tentativa de arquivo local");
    if (!GbakBackup(local, pasta + fbk)) return false;
    escritos_.push_back(pasta + fbk);
    return true;
  }
  if (modo == 2) {
    const std::string local = CaminhoLocalDoBanco(fonte);
    const std::string origem = local.empty() ? fonte : local;
    const std::string destino = pasta + NomeDoArquivo(origem);
    const Cronometro inicio;
    if (!CopiaSemSobrescrever(origem, destino)) {
      trace.Note(falhaCopia + destino);
      return false;
    }
    escritos_.push_back(destino);
    Progresso(trace, "Cópia de " + origem + " em " + destino, TamanhoArquivo(destino),
              inicio.Segundos());
  }
  return true;
}

namespace {

// The archive of that name becomes ".old" (an older ".old" is deleted).
void GuardaAnterior(const Trace& trace, const std::string& arquivo, const std::string& antigo,
                    bool ligacao) {
  if (!Existe(arquivo)) return;
  if (Existe(antigo)) {
    trace.Detail("Deleta", antigo);
    fs::remove(antigo);
  }
  trace.Detail("Move para", antigo);
  std::error_code ec;
  // A second name keeps the archive where the recorded row names it until the new one is
  // renamed over it; a file system without links moves it.
  if (ligacao) fs::create_hard_link(arquivo, antigo, ec);
  if (!ligacao || ec) fs::rename(arquivo, antigo);
}

// The new volumes replace the archive's: the previous ones beyond the new count are deleted
// (they would be taken for the new archive's), then each new volume is renamed over its
// name, the final ".zip" last.
void SubstituiVolumes(const std::vector<std::string>& novos, const std::string& arquivo) {
  const std::vector<std::string> anteriores = VolumesDoArquivo(arquivo);
  for (std::size_t i = novos.size() - 1; i + 1 < anteriores.size(); ++i) fs::remove(anteriores[i]);
  const std::string pasta = PastaPai(arquivo);
  for (std::size_t i = 0; i + 1 < novos.size(); ++i)
    fs::rename(novos[i], pasta + NomeDoArquivo(novos[i]));
  fs::rename(novos.back(), arquivo);
}

}  // namespace

bool TDataBackup::Compacta(const Trace& trace, std::string& base, std::string& registrado) {
  const std::int64_t modo = Sessao().Parametros().Parametro("BackupTpZip", 1).AsInteger();
  const std::string trabalho = SemDelim(pathBackup_);
  const std::string pasta = trabalho + "/";
  if (modo != 1 && modo != 2) {
    // No archive: the work folder is the backup, and stays.
    pathBackup_ = pasta;
    registrado = pasta;
    return true;
  }
  const std::string pai = PastaPai(trabalho);
  const std::string arquivo = pai + base + ".zip";
  const std::string antigo = pai + base + ".old";
  const Cronometro inicio;
  if (modo == 1) {
    // The new archive is made whole under a name of its own before it replaces the previous
    // one: a run that fails or is killed on the way leaves the previous archive at its name.
    const std::string novo = pai + base + ".novo";
    std::error_code ec;
    fs::remove(novo, ec);  // a leftover; one that stays makes CriaZipDaPasta refuse
    if (!CriaZipDaPasta(pasta, novo)) {
      trace.Note("Não foi possível criar o arquivo ZIP " + arquivo + ", os arquivos ficam em " +
                 pasta);
      return false;
    }
    GuardaAnterior(trace, arquivo, antigo, true);
    fs::rename(novo, arquivo);
  } else {
    // The volumes are made whole in a folder of their own ("<base>.novo/") and only then
    // take the previous archive's names: a run that fails or is killed while zip writes
    // leaves the previous archive and its volumes as they were.
    const std::string novos = pai + base + ".novo/";
    DeleteDir(novos);
    fs::create_directories(novos);
    std::int64_t volumeKiB =
        Sessao().Parametros().Parametro("BackupAnexoTamanho", kVolumePadraoKiB).AsInteger();
    if (volumeKiB < 1) volumeKiB = kVolumePadraoKiB;
    if (!CompactaEmVolumes(Sessao().Aux().CaminhoExecWinRAR(), novos + base, pasta,
                           static_cast<std::uint64_t>(volumeKiB), false)) {
      trace.Note("Erro ao executar comando no WinRAR");
      DeleteDir(novos);
      return false;
    }
    GuardaAnterior(trace, arquivo, antigo, true);
    SubstituiVolumes(VolumesDoArquivo(novos + base + ".zip"), arquivo);
    DeleteDir(novos);
  }
  Progresso(trace, "Compactação de " + pasta + " em " + arquivo, TamanhoDosVolumes(arquivo),
            inicio.Segundos());
  pathBackup_ = pai;
  base += ".zip";
  trace.Detail("Local", arquivo);
  RemoveEscritos(trabalho);
  registrado = arquivo;
  return true;
}

void TDataBackup::RemoveEscritos(const std::string& pasta) {
  // Best effort: a file that cannot be removed is left where it is, never a reason to fail
  // a backup whose archive is made (or that failed for its own reason).
  std::error_code ec;
  for (const std::string& escrito : escritos_) fs::remove(escrito, ec);
  ::rmdir(SemDelim(pasta).c_str());
}

std::int32_t TDataBackup::RegistraBackup(const Trace& trace, std::int32_t FID_CONFIGBACKUP,
                                         const std::string& path) {
  trace.Step("Registra", "Execução do backup");
  char marcador[24];
  std::snprintf(marcador, sizeof marcador, "BACKUP%03d", FID_CONFIGBACKUP);
  // Whether the marker existed before does not matter: every run adds its own.
  static_cast<void>(Sessao().Aux().Registro(marcador, true));
  const std::int32_t idBackup = NovoID(ConDADOS(), "GEN_ID_BACKUP", 1);
  UpdateSQL(ConDADOS(),
            "INSERT INTO SYSTEM_BACKUP (ID_BACKUP, PATH, CHECK_BASE, DATAHORA) VALUES (?, ?, 1, ?)",
            {idBackup, path, Now()});
  trace.Detail("Identificador do backup", idBackup);
  return idBackup;
}

bool TDataBackup::AgendaContinuacoes(const Trace& trace, std::int32_t FIdBackup, bool FNuvem,
                                     bool FXml, bool FEmail, bool FExterno,
                                     const std::string& FExtCaminho) {
  auto agenda = [&](TComando comando, const char* passo, const ParametrosDoAgendamento& p) {
    trace.Step("Registra", passo);
    return RegistraAgendamentoUnico(Sessao(), TTipoTarefa::ttaBackup, comando, Now(), p);
  };
  // Backups that hold the XML archive are never uploaded.
  if (FNuvem && !FXml &&
      !agenda(TComando::cmdBackupEnviarNuvem, "Envio para a nuvem", {{"ID_BACKUP", FIdBackup}}))
    return false;
  if (FEmail &&
      !agenda(TComando::cmdBackupEnviarEmail, "Envio por email", {{"ID_BACKUP", FIdBackup}}))
    return false;
  if (FExterno && !agenda(TComando::cmdBackupGerarCopia, "Cópia externa",
                          {{"ID_BACKUP", FIdBackup}, {"EXTCAMINHO", FExtCaminho}}))
    return false;
  // A run outside the queue has no row to mark.
  static_cast<void>(ConcluiAgendamento(ConDADOS(), agendamento_));
  return true;
}

bool TDataBackup::ComandoExecutaBackup(const std::string& FCaminho, const std::string& FArquivo,
                                       bool FDados, bool FXml, bool FExterno,
                                       const std::string& FExtCaminho, bool FEmail,
                                       const std::string& FEndereco, std::int32_t FID_CONFIGBACKUP,
                                       bool FNuvem) {
  Trace trace(Method("ComandoExecutaBackup"));
  trace.Detail("FCaminho", FCaminho);
  trace.Detail("FArquivo", FArquivo);
  trace.Detail("FDados", FDados);
  trace.Detail("FXml", FXml);
  trace.Detail("FExterno", FExterno);
  trace.Detail("FExtCaminho", FExtCaminho);
  trace.Detail("FEmail", FEmail);
  trace.Detail("FEndereco", FEndereco);
  trace.Detail("FID_CONFIGBACKUP", FID_CONFIGBACKUP);
  trace.Detail("FNuvem", FNuvem);
  if (!FDados && !FXml) {
    trace.Note("Nenhum banco de dados marcado para o backup (DADOS e XML desligados)");
    return false;
  }

  const DateTime agora = Now();
  std::string base = Trim(FArquivo).empty() ? FormatDateTime("yyyyMMddhhnnss", agora)
                                            : NomeSeguroParaCaminho(FArquivo);
  pathBackup_ = PastaDeTrabalho(FCaminho, base, agora);
  trace.Detail("Pasta de trabalho", pathBackup_);
  if (!CriaPastaDeTrabalho(trace, Trim(FCaminho).empty())) return false;

  const std::string pasta = WithDelim(pathBackup_);
  // A run that backs up nothing whole takes away what it wrote and the folder it made.
  auto desfaz = [&] {
    RemoveEscritos(pasta);
    return false;
  };
  if (FDados) {
    trace.Step("Executa", "Backup dos dados");
    if (!CopiaBanco(trace, ParametrosDe(ConDADOS()).ConnectionString(), pasta, "DADOS.FBK",
                    "Não foi possível gerar o backup dos dados. ",
                    "Não foi possível copiar o arquivo dos dados. "))
      return desfaz();
  }
  if (FXml) {
    trace.Step("Executa", "Backup dos arquivos XML");
    const std::string fonte =
        TrocaSemCaixa(ParametrosDe(ConXML()).ConnectionString(), "DADOS.FDB", "XML.FDB");
    if (!CopiaBanco(trace, fonte, pasta, "XML.FBK",
                    "Não foi possível gerar o backup dos arquivos XML. ",
                    "Não foi possível copiar os arquivos XML. "))
      return desfaz();
  }
  if (PastaSemArquivos(pasta)) {
    trace.Note("Nenhum arquivo de backup gerado em " + pasta + " (BackupGbak)");
    return desfaz();
  }

  trace.Step("Executa", "Compactação");
  std::string registrado;
  if (!Compacta(trace, base, registrado)) return false;
  // The registration, the follow-ups and the row's executed mark in one commit: a stop
  // between them would run the backup again, with a second e-mail, upload and copy, and a
  // follow-up must never name a backup that is not recorded.
  Connection::Transaction juntos(ConDADOS());
  const std::int32_t idBackup = RegistraBackup(trace, FID_CONFIGBACKUP, registrado);
  if (!AgendaContinuacoes(trace, idBackup, FNuvem, FXml, FEmail, FExterno, FExtCaminho))
    return false;
  juntos.Commit();
  trace.Result(true);
  return true;
}

// ---- follow-ups -------------------------------------------------------------------------------

bool TDataBackup::LeBackup(const Trace& trace, std::int32_t FIdBackup, RegistroBackup& registro) {
  Dataset linha =
      ConDADOS().Select("SELECT * FROM SYSTEM_BACKUP WHERE ID_BACKUP = ?; ", {FIdBackup});
  if (linha.IsEmpty()) {
    trace.Note("Backup não encontrado no registro");
    return false;
  }
  linha.First();
  registro.id = FIdBackup;
  registro.path = linha.FieldByName("PATH").AsString();
  registro.dataHora = linha.FieldByName("DATAHORA").AsDateTime();
  trace.Detail("Arquivo", registro.path);
  return true;
}

bool TDataBackup::ComandoEnviaBackupEmail(std::int32_t FIdBackup) {
  Trace trace(Method("ComandoEnviaBackupEmail"));
  trace.Detail("FIdBackup", FIdBackup);
  RegistroBackup backup;
  if (!LeBackup(trace, FIdBackup, backup)) return false;
  // Only an archive of the backup folders is attached: the row is outside input.
  if (!CaminhoPermitido(trace, PastasDosBackups(), "SYSTEM_BACKUP.PATH", backup.path)) return false;

  std::string assunto = "Backup " + FormatDateTime("dd/MM/yyyy hh:nn", backup.dataHora);
  std::string endereco = Trim(Sessao().Parametros().Parametro("BackupEmail", "").AsString());
  if (endereco.empty()) {
    Dataset email =
        ConDADOS().Select("SELECT FIRST 1 EMAIL FROM PESSOA_EMAILS WHERE ID_PESSOA = 1; ");
    if (!email.IsEmpty()) {
      email.First();
      endereco = Trim(email.Field(0).AsString());
    }
  }
  if (!EnderecoEmailInvalido(endereco).empty()) {
    trace.Note("Email \"" + endereco + "\" inválido");
    return false;
  }
  assunto += " - " + Sessao().Aux().RazaoFromId(1);
  if (!Existe(backup.path)) {
    trace.Note("Arquivo " + backup.path + " não encontrado");
    return false;
  }

  TDataEmail email(Sessao());
  email.NovoEmail();
  email.RegistraTexto("", true);
  email.RegistraAssunto(assunto);
  email.RegistraEndereco(endereco);
  email.RegistraAnexo(NomeDoArquivo(backup.path), backup.path);
  if (!email.EnviaEmailOuAdia(trace)) return false;
  trace.Result(true);
  return true;
}

bool TDataBackup::ComandoEnviaBackupNuvem(std::int32_t FIdBackup) {
  Trace trace(Method("ComandoEnviaBackupNuvem"));
  trace.Detail("FIdBackup", FIdBackup);
  RegistroBackup backup;
  if (!LeBackup(trace, FIdBackup, backup)) return false;
  return ComandoEnviaBackupNuvem(backup.path);
}

bool TDataBackup::ComandoEnviaBackupNuvem(const std::string& FArquivo) {
  Trace trace(Method("ComandoEnviaBackupNuvem"));
  trace.Detail("FArquivo", FArquivo);
  TDataVelkorBackupRDW nuvem(Sessao(), agendamento_);
  if (!nuvem.EnviaBackupNuvemParticionado(FArquivo)) {
    trace.Note("Upload do(s) arquivo(s) não concluído");
    return false;
  }
  trace.Result(true);
  return true;
}

bool TDataBackup::ComandoGeraCopiaBackup(std::int32_t FIdBackup, const std::string& FLocalCopia) {
  Trace trace(Method("ComandoGeraCopiaBackup"));
  trace.Detail("FIdBackup", FIdBackup);
  trace.Detail("FLocalCopia", FLocalCopia);
  RegistroBackup backup;
  if (!LeBackup(trace, FIdBackup, backup)) return false;
  const Confinement backups = PastasDosBackups();
  if (!CaminhoPermitido(trace, backups, "SYSTEM_BACKUP.PATH", backup.path)) return false;

  // The external folder is a drive or share that must be there: made anew, it would put the
  // copy on this machine's own disk.
  std::error_code ec;
  if (Trim(FLocalCopia).empty()) {
    trace.Note("Local da cópia externa não encontrado: " + FLocalCopia);
    return false;
  }
  // Only beneath the folders the operator gave external copies.
  const Confinement externas = ConfinamentoDaCopiaExterna();
  if (externas.roots.empty()) {
    trace.Note("Nenhuma pasta de cópia externa configurada " +
               OndeParametroIni("INSTALACAO", "PastasCopiaExterna") + ", cópia para " +
               FLocalCopia + " recusada");
    return false;
  }
  if (!CaminhoPermitido(trace, externas, "EXTCAMINHO", FLocalCopia)) return false;
  if (!fs::is_directory(FLocalCopia, ec)) {
    trace.Note("Local da cópia externa não encontrado: " + FLocalCopia);
    return false;
  }
  const std::string destino = WithDelim(FLocalCopia) +
                              NomeSeguroParaCaminho(Sessao().Aux().RazaoFromId(1)) + "/Backup/" +
                              FormatDateTime("yyyy/MM/dd/", backup.dataHora);
  trace.Detail("Destino final da cópia", destino);
  if (!Existe(backup.path)) {
    trace.Note("Arquivo " + backup.path + " não encontrado");
    return false;
  }
  // Every volume is opened beneath the backup folders before anything is written: a volume
  // that is a link leading out refuses the copy whole.
  std::vector<std::pair<std::string, UniqueFd>> volumes;
  for (const std::string& volume : VolumesDoArquivo(backup.path)) {
    UniqueFd fd;
    std::string recusa;
    if (!OpenBeneath(backups, volume, O_RDONLY, 0, fd, recusa)) {
      trace.Note("Caminho recusado (SYSTEM_BACKUP.PATH): " + recusa);
      return false;
    }
    volumes.emplace_back(volume, std::move(fd));
  }
  // A link inside the external folder is not followed out of it.
  if (!CaminhoPermitido(trace, externas, "EXTCAMINHO", destino)) return false;
  fs::create_directories(destino, ec);
  if (ec || !fs::is_directory(destino, ec)) {
    trace.Note("Não foi possível verificar o local de destino final da cópia");
    return false;
  }
  if (!CaminhoPermitido(trace, externas, "EXTCAMINHO", destino)) return false;
  const Cronometro inicio;
  std::int64_t bytes = 0;
  for (const auto& [volume, fd] : volumes) {
    const std::string copia = destino + NomeDoArquivo(volume);
    if (!CopiaSemSobrescrever(fd.get(), copia)) {
      trace.Note("Não foi possível gerar cópia do arquivo \"" + volume + "\" em \"" + copia + "\"");
      return false;
    }
    bytes += TamanhoArquivo(copia);
  }
  Progresso(trace, "Cópia externa de " + backup.path + " em " + destino, bytes, inicio.Segundos());
  trace.Result(true);
  return true;
}

// ---- restores ---------------------------------------------------------------------------------

bool TDataBackup::BancoLivre(const Trace& trace, const std::string& FArquivoFDB) {
  const std::string quem = ArquivoEmUso(FArquivoFDB);
  if (quem.empty()) return true;
  trace.Note("Restauração recusada: o banco de dados " + FArquivoFDB + " está aberto por " + quem);
  return false;
}

bool TDataBackup::ComandoRestauraBackup(const std::string& FArquivoZIP,
                                        const std::string& FLocalFDB, bool FDados, bool FXml) {
  Trace trace(Method("ComandoRestauraBackup"));
  trace.Detail("FArquivoZIP", FArquivoZIP);
  trace.Detail("FLocalFDB", FLocalFDB);
  trace.Detail("FDados", FDados);
  trace.Detail("FXml", FXml);
  if (!CaminhoPermitido(trace, PastasDosBackups(), "ARQUIVOZIP", FArquivoZIP)) return false;
  if (!Existe(FArquivoZIP)) {
    trace.Note("ArquivoZIP não encontrado");
    return false;
  }
  const std::string pasta = WithDelim(FLocalFDB);
  // Databases are restored into the installation's database folder only.
  if (!CaminhoPermitido(trace, ConfinamentoDaRestauracao(), "LOCALFDB", pasta)) return false;
  std::error_code ec;
  fs::create_directories(pasta, ec);
  if (ec) {
    trace.Note("Não foi possível verificar o diretório de destino");
    return false;
  }
  // The extraction writes over files of the archive's names: a database in use is refused
  // before anything is written.
  if ((FDados && !BancoLivre(trace, pasta + "DADOS.FDB")) ||
      (FXml && !BancoLivre(trace, pasta + "XML.FDB")))
    return false;

  std::vector<std::string> entradas;
  auto extrai = [&](const std::string& arquivo, bool apagaDepois) {
    entradas.clear();
    try {
      return ExtraiZip(arquivo, pasta, apagaDepois, entradas);
    } catch (const std::exception& e) {
      trace.Error(e.what());
      return false;
    }
  };
  if (!extrai(FArquivoZIP, false) || entradas.empty()) {
    trace.Note("Não foi possível descompactar o arquivo ZIP. " + FArquivoZIP);
    return false;
  }
  trace.Detail("Arquivo extraído", entradas.front());
  if (EndsWith(LowerCase(entradas.front()), ".zip")) {
    trace.Note("Arquivo extraído também é ZIP, executa descompactação do mesmo");
    const std::string interno = pasta + entradas.front();
    if (!extrai(interno, true)) {
      trace.Note("Não foi possível descompactar o arquivo ZIP secundario. " + interno);
      return false;
    }
  }
  if (FDados && !ComandoRestauraBackup(pasta + "DADOS.FBK", pasta + "DADOS.FDB")) {
    trace.Note("Não foi possível restaurar o arquivo de DADOS. " + pasta + "DADOS.FBK");
    return false;
  }
  if (FXml && !ComandoRestauraBackup(pasta + "XML.FBK", pasta + "XML.FDB")) {
    trace.Note("Não foi possível restaurar o arquivo de XML. " + pasta + "XML.FBK");
    return false;
  }
  trace.Result(true);
  return true;
}

bool TDataBackup::ComandoRestauraBackup(const std::string& FArquivoFBK,
                                        const std::string& FArquivoFDB) {
  Trace trace(Method("ComandoRestauraBackup"));
  trace.Detail("FArquivoFBK", FArquivoFBK);
  trace.Detail("FArquivoFDB", FArquivoFDB);
  if (!CaminhoPermitido(trace, ConfinamentoDoFbk(Sessao().Empresa().Nome()), "ARQUIVOFBK",
                        FArquivoFBK))
    return false;
  if (!Existe(FArquivoFBK)) {
    trace.Note("ArquivoFBK não encontrado");
    return false;
  }
  if (!CaminhoPermitido(trace, ConfinamentoDaRestauracao(), "ARQUIVOFDB", FArquivoFDB))
    return false;
  std::error_code ec;
  fs::create_directories(PastaPai(FArquivoFDB), ec);
  if (ec) {
    trace.Note("Não foi possível criar o diretório de destino");
    return false;
  }
  const std::string antigo = NameOnly(FArquivoFDB) + ".old";
  const bool substitui = Existe(FArquivoFDB);
  if (substitui) {
    if (!BancoLivre(trace, FArquivoFDB)) return false;
    if (Existe(antigo)) {
      trace.Detail("Deleta", antigo);
      fs::remove(antigo);
    }
    trace.Detail("Move para", antigo);
    fs::rename(FArquivoFDB, antigo);
  }
  if (!GbakRestore(FArquivoFBK, FArquivoFDB)) {
    trace.Note("Não foi possível restaurar o backup dos dados. " + FArquivoFBK);
    // The database stays where it was: a failed restore takes nothing away.
    if (substitui && !Existe(FArquivoFDB)) {
      trace.Detail("Move para", FArquivoFDB);
      fs::rename(antigo, FArquivoFDB);
    }
    return false;
  }
  fs::remove(FArquivoFBK, ec);
  if (substitui) fs::remove(antigo, ec);
  trace.Result(true);
  return true;
}

}  // namespace velkor
