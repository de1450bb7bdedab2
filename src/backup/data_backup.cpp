#include "backup/data_backup.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "backup/caminhos_backup.h"
#include "backup/pastas_backup.h"
#include "backup/progresso.h"
#include "backup/velkor_backup_rdw.h"
#include "backup/verifica_backup.h"
#include "common/beneath.h"
#include "common/durable_file.h"
#include "common/files.h"
#include "common/folders.h"
#include "common/trace.h"
#include "common/utf8.h"
#include "data/database_utils.h"
#include "db/connection.h"
#include "queue/agendamento.h"
#include "queue/conclusao.h"
#include "session/auxiliar.h"
#include "session/empresa.h"
#include "session/parametro.h"
#include "session/session.h"
#include "zip/archiver.h"
#include "zip/create.h"
#include "zip/stream_writer.h"
#include "zip/volumes.h"
#include "zip/writer.h"

namespace velkor {

namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kVolumePadraoKiB = 25000;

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

bool PastaSemArquivos(const std::string& pasta) {
  std::error_code ec;
  for (const auto& entrada : fs::directory_iterator(pasta, ec))
    if (entrada.is_regular_file(ec)) return false;
  return true;
}

}  // namespace

TDataBackup::TDataBackup(TDataSession& session, TAgendamento FAgendamento)
    : TDataPadrao(session, "DataBackup"), agendamento_(std::move(FAgendamento)) {}

const ConnectionParams& TDataBackup::ParametrosDe(Connection& conexao) {
  if (!conexao.Connected()) conexao.Connect();
  return conexao.Params();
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
    if (!CompactaEmVolumes(Sessao().Aux().CaminhoDoCompactador(), novos + base, pasta,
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
  NomeiaArquivo(trace, trabalho, arquivo, base, registrado);
  return true;
}

void TDataBackup::NomeiaArquivo(const Trace& trace, const std::string& trabalho,
                                const std::string& arquivo, std::string& base,
                                std::string& registrado) {
  pathBackup_ = PastaPai(trabalho);
  base += ".zip";
  trace.Detail("Local", arquivo);
  RemoveEscritos(trabalho);
  registrado = arquivo;
}

bool TDataBackup::BancoNoZip(const Trace& trace, ZipEmFluxo& zip, const std::string& fonte,
                             const std::string& fbk, const std::string& falha) {
  trace.Detail("Banco", fonte);
  if (EntradaDoBanco(zip, fonte, fbk)) return true;
  trace.Note(falha + WithDelim(pathBackup_) + NomeDoArquivo(fonte));
  const std::string local = CaminhoLocalDoBanco(fonte);
  if (local.empty()) return false;
  trace.Note("Tentativa de arquivo local");
  return EntradaDoBanco(zip, local, fbk);
}

bool TDataBackup::CompactaEmFluxo(const Trace& trace, bool FDados, bool FXml, std::string& base,
                                  std::string& registrado) {
  const std::string trabalho = SemDelim(pathBackup_);
  const std::string pai = PastaPai(trabalho);
  const std::string arquivo = pai + base + ".zip";
  const std::string novo = pai + base + ".novo";
  registros_.clear();
  bytesDosBancos_ = 0;
  const Cronometro inicio;
  try {
    std::error_code ec;
    fs::remove(novo, ec);  // a leftover of a run that was stopped
    // Written whole, synced, and named ".novo" only once complete: a run that fails, is
    // killed or fills the disk leaves the previous archive as it was.
    DurableFile destino(novo, {.mode = kModoDeNovoZip});
    ZipEmFluxo zip(destino.fd());
    if (FDados && !BancoNoZip(trace, zip, ParametrosDe(ConDADOS()).ConnectionString(),
                              "DADOS.FBK", "Não foi possível gerar o backup dos dados. "))
      return false;
    if (FXml &&
        !BancoNoZip(trace, zip,
                    TrocaSemCaixa(ParametrosDe(ConXML()).ConnectionString(), "DADOS.FDB", "XML.FDB"),
                    "XML.FBK", "Não foi possível gerar o backup dos arquivos XML. "))
      return false;
    zip.Conclui();
    if (!destino.CommitNew()) {
      trace.Note("Não foi possível dar o nome " + novo + " ao ZIP: já existente");
      return false;
    }
  } catch (const std::system_error& e) {
    trace.Note("Não foi possível criar o arquivo ZIP " + arquivo + ": " + e.what());
    return false;
  }
  GuardaAnterior(trace, arquivo, pai + base + ".old", true);
  fs::rename(novo, arquivo);
  Progresso(trace, "Compactação em " + arquivo, TamanhoArquivo(arquivo), inicio.Segundos());
  NomeiaArquivo(trace, trabalho, arquivo, base, registrado);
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
                                     bool FXml, bool FEmail, const std::string& FEndereco,
                                     bool FExterno, const std::string& FExtCaminho) {
  auto agenda = [&](TComando comando, const char* passo, const ParametrosDoAgendamento& p) {
    trace.Step("Registra", passo);
    return RegistraAgendamentoUnico(Sessao(), TTipoTarefa::ttaBackup, comando, Now(), p);
  };
  // Backups that hold the XML archive are never uploaded.
  if (FNuvem && !FXml &&
      !agenda(TComando::cmdBackupEnviarNuvem, "Envio para a nuvem", {{"ID_BACKUP", FIdBackup}}))
    return false;
  // The configuration's address travels with the e-mail's row.
  ParametrosDoAgendamento email = {{"ID_BACKUP", FIdBackup}};
  if (!Trim(FEndereco).empty()) email.push_back({"EMAIL_ENDERECO", Trim(FEndereco)});
  if (FEmail && !agenda(TComando::cmdBackupEnviarEmail, "Envio por email", email)) return false;
  if (FExterno && !agenda(TComando::cmdBackupGerarCopia, "Cópia externa",
                          {{"ID_BACKUP", FIdBackup}, {"EXTCAMINHO", FExtCaminho}}))
    return false;
  // A run outside the queue has no row to mark.
  static_cast<void>(ConcluiAgendamento(ConDADOS(), agendamento_));
  return true;
}

bool TDataBackup::EmFluxo() {
  return Sessao().Parametros().Parametro("BackupGbak", 1).AsInteger() == 1 &&
         Sessao().Parametros().Parametro("BackupTpZip", 1).AsInteger() == 1;
}

bool TDataBackup::CopiaECompacta(const Trace& trace, bool FDados, bool FXml, std::string& base,
                                 std::string& registrado) {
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
  return Compacta(trace, base, registrado);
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

  std::string registrado;
  if (EmFluxo()) {
    trace.Step("Executa", "Backup e compactação");
    if (!CompactaEmFluxo(trace, FDados, FXml, base, registrado)) {
      RemoveEscritos(pathBackup_);  // the work folder, which the stream leaves empty
      return false;
    }
  } else if (!CopiaECompacta(trace, FDados, FXml, base, registrado)) {
    return false;
  }
  // The registration, the follow-ups and the row's executed mark in one commit: a stop
  // between them would run the backup again, with a second e-mail, upload and copy, and a
  // follow-up must never name a backup that is not recorded.
  Connection::Transaction juntos(ConDADOS());
  const std::int32_t idBackup = RegistraBackup(trace, FID_CONFIGBACKUP, registrado);
  if (!AgendaContinuacoes(trace, idBackup, FNuvem, FXml, FEmail, FEndereco, FExterno,
                          FExtCaminho))
    return false;
  juntos.Commit();
  idBackup_ = idBackup;
  registrado_ = registrado;
  trace.Result(true);
  // The archive made by stream is proven at once; a failed proof is the proof's error
  // line, and the backup stays made and recorded.
  if (!registros_.empty() && ProvaLigada(bytesDosBancos_)) {
    trace.Step("Executa", "Prova do backup");
    static_cast<void>(ProvaBackup(registrado, registros_));
  }
  return true;
}

}  // namespace velkor
