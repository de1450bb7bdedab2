/*
 * Restores the FBK files of a backup archive with gbak into a private temporary folder, opens each
 * restored database and counts its user tables and rows to judge the archive. VerificaBackup makes
 * a PastaPrivada, which first clears folders left by dead processes, then RestauraNaPasta finds
 * gbak, opens the archive through BackupEmFluxo and runs VerificaFbk for each FBK. ProvaBackup
 * runs that on a separate lowest-priority thread, compares the counts with what gbak wrote through
 * Diferencas, then logs and records the verdict. ComandoVerificaBackup prints the same lines
 * followed by OK or FAILED and turns the verdict into an exit status.
 */
#include "backup/verifica_backup.h"

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <thread>

#include "backup/backup_em_fluxo.h"
#include "backup/gbak.h"
#include "backup/progresso.h"
#include "backup/registro_verificacao.h"
#include "common/config_ini.h"
#include "common/files.h"
#include "common/process.h"
#include "common/folders.h"
#include "common/log.h"
#include "common/utf8.h"
#include "db/connection.h"
#include "db/variant.h"
#include "session/session.h"
#include "zip/extract.h"

namespace velkor {
namespace fs = std::filesystem;
namespace {

// Folder names are this prefix, the process id, then "-" and six random characters;
// RemovePastasAbandonadas reads the id back from after the prefix.
constexpr const char* kPrefixoDaPasta = "verifica-backup-";

// The folders of restores whose process is gone (killed while it restored): each may hold a
// database as large as the shop's, so the next restore takes them away.
void RemovePastasAbandonadas() {
  std::error_code ec;
  for (const auto& entrada : fs::directory_iterator(TempDir(), ec)) {
    const std::string nome = entrada.path().filename().string();
    if (!StartsWith(nome, kPrefixoDaPasta)) continue;
    // atol stops at the "-" after the id, so "verifica-backup-4242-ab12Cd" gives 4242; a name with
    // no digits gives 0 and is skipped.
    const long pid = std::atol(nome.c_str() + std::strlen(kPrefixoDaPasta));
    // Signal 0 only probes whether the process exists. Only ESRCH counts as gone: EPERM means the
    // process is alive under another user, so its folder stays.
    if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
      DeleteDir(entrada.path().string() + "/");
  }
}

// A folder only this process uses, removed with everything in it at the end of the scope;
// its name carries the process's id, so a folder left by a killed process is known.
class PastaPrivada {
 public:
  // The abandoned folders are removed first, so their space is free before this restore begins.
  PastaPrivada() {
    RemovePastasAbandonadas();
    std::string modelo =
        TempDir() + kPrefixoDaPasta + std::to_string(::getpid()) + "-XXXXXX";
    // mkdtemp fills in the six X's of modelo in place. On failure the constructor throws, so no
    // destructor runs and there is nothing to delete.
    if (::mkdtemp(modelo.data()) == nullptr)
      throw std::runtime_error("cannot create the temporary folder " + modelo);
    // The trailing '/' lets callers append file names directly, as VerificaFbk does with
    // DADOS.FDB.
    path_ = modelo + "/";
  }
  ~PastaPrivada() { DeleteDir(path_); }
  // Copying is deleted so that two objects can never delete the same folder.
  PastaPrivada(const PastaPrivada&) = delete;
  PastaPrivada& operator=(const PastaPrivada&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// Wraps the name in double quotes and doubles any quote inside it: a"b becomes "a""b". Quoted
// identifiers are matched exactly as stored.
std::string NomeCitado(const std::string& nome) {
  std::string citado = "\"";
  for (char c : nome) citado += c == '"' ? std::string("\"\"") : std::string(1, c);
  return citado + "\"";
}

// Counts the user tables of the database and their rows.
void LeBanco(const ConnectionParams& params, VerificacaoBanco& banco) {
  Connection connection("VerificaBackup");
  connection.Params() = params;
  // Keeps only user tables: a system flag of 0 or null, and no view BLR.
  Dataset tabelas = connection.Select(
      "SELECT TRIM(RDB$RELATION_NAME) FROM RDB$RELATIONS "
      "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 AND RDB$VIEW_BLR IS NULL ORDER BY 1");
  for (tabelas.First(); !tabelas.Eof(); tabelas.Next()) {
    const std::string tabela = tabelas.Field(0).AsString();
    Dataset contagem = connection.Select("SELECT COUNT(*) FROM " + NomeCitado(tabela));
    ++banco.tabelas;
    banco.registros[tabela] = contagem.Field(0).AsInteger();
    banco.linhas += banco.registros[tabela];
  }
  // Set only after every count was read. A DatabaseError partway through leaves aberto false, with
  // the counts made so far.
  banco.aberto = true;
}

VerificacaoBanco VerificaFbk(const std::string& gbak, const BackupEmFluxo& backup,
                             const std::string& pasta, const std::string& fbk,
                             ConnectionParams params) {
  VerificacaoBanco banco;
  banco.fbk = fbk;
  // DADOS.FBK restores to <pasta>DADOS.FDB. Protocol Local with the server and port cleared opens
  // this file directly, not the configured server.
  params.Database = pasta + UpperCase(ExtractFileNameOnly(fbk)) + ".FDB";
  params.Protocol = "Local";
  params.Server.clear();
  params.Port.clear();
  ResultadoGbak restore =
      backup.Restaura(gbak, fbk, params.Database, {params.User_Name, params.Password});
  banco.restaurado = restore.concluido;
  if (!banco.restaurado) {
    banco.falha = "gbak: " + restore.falha;
    return banco;
  }
  try {
    LeBanco(params, banco);
  } catch (const DatabaseError& e) {  // the restored database is the one under judgement
    banco.falha = e.what();
  }
  return banco;
}

// "CLIENTES 4711 != 4710" for each table whose rows differ from what gbak wrote.
std::string Diferencas(const std::map<std::string, std::int64_t>& esperados,
                       const std::map<std::string, std::int64_t>& restaurados) {
  std::string diferencas;
  // A table missing on one side is shown with -1. With esperados {CLIENTES:4711} and restaurados
  // {CLIENTES:4710, X:3}, the result is "CLIENTES 4711 != 4710, X -1 != 3".
  auto anota = [&](const std::string& tabela, std::int64_t gravados, std::int64_t lidos) {
    if (gravados == lidos) return;
    diferencas += (diferencas.empty() ? "" : ", ") + tabela + " " + std::to_string(gravados) +
                  " != " + std::to_string(lidos);
  };
  for (const auto& [tabela, gravados] : esperados) {
    const auto lido = restaurados.find(tabela);
    anota(tabela, gravados, lido == restaurados.end() ? -1 : lido->second);
  }
  // The second pass catches tables that exist only in the restore.
  for (const auto& [tabela, lidos] : restaurados)
    if (!esperados.count(tabela)) anota(tabela, -1, lidos);
  return diferencas;
}

// The verdict kept for `doctor`; one that cannot be kept leaves the verdict as it is.
void RegistraVeredito(const std::string& archive, bool ok, const std::vector<std::string>& linhas,
                      std::ostream& out) {
  std::string resumo;
  for (const auto& linha : linhas) resumo += (resumo.empty() ? "" : "; ") + linha;
  // A verdict that cannot be recorded is reported to out and to the log; it does not throw.
  try {
    RegistraVerificacao(archive, ok, resumo);
  } catch (const std::exception& e) {
    out << "(the verdict was not recorded: " << e.what() << ")\n";
    AdicionaLog("-Resultado da verificação do backup não registrado = " + std::string(e.what()) +
                ";");
  }
}

}  // namespace

std::string LinhaDoBanco(const VerificacaoBanco& banco) {
  // A failed restore is checked before a failed open, since falha holds whichever happened first.
  if (!banco.restaurado) return banco.fbk + ": not restored: " + banco.falha;
  if (!banco.aberto) return banco.fbk + ": restored, does not open: " + banco.falha;
  std::string linha = banco.fbk + ": restored, opens, " + std::to_string(banco.tabelas) +
                      " tables, " + std::to_string(banco.linhas) + " rows";
  if (!banco.diferencas.empty())
    linha += ", rows differ from the backup (written != restored): " + banco.diferencas;
  return linha;
}

bool VerificacaoBackup::Ok() const {
  // With no databases there is nothing to vouch for, so the result is not OK.
  if (!falha.empty() || bancos.empty()) return false;
  for (const auto& banco : bancos)
    if (!banco.restaurado || !banco.aberto || !banco.diferencas.empty()) return false;
  return true;
}

VerificacaoBackup VerificaBackup(const std::string& archive) {
  // The returned result holds only the counts; the restored databases are deleted with the folder
  // when pasta goes out of scope.
  PastaPrivada pasta;
  return RestauraNaPasta(archive, pasta.Path());
}

VerificacaoBackup RestauraNaPasta(const std::string& archive, const std::string& pasta) {
  VerificacaoBackup resultado;
  const std::string gbak = LocalizaGbak(GbakDaConfiguracao());
  if (gbak.empty()) {
    resultado.falha = "gbak not found (/usr/bin/gbak, /opt/firebird/bin/gbak)";
    return resultado;
  }
  // A damaged archive is what this exists to find: libzip's error about it is the verdict.
  std::optional<BackupEmFluxo> backup;
  try {
    backup.emplace(archive, pasta);
  } catch (const std::exception& e) {
    resultado.falha = e.what();
    return resultado;
  }
  if (backup->Fbks().empty()) {
    resultado.falha = "no DADOS.FBK or XML.FBK in the archive";
    return resultado;
  }
  // Only the user and password are used from these params; VerificaFbk replaces the database,
  // protocol, server and port.
  const ConnectionParams params = ParametrosConexaoConfigurados("DADOS", "DADOS.FDB");
  // Every FBK is restored and judged, even after an earlier one has failed.
  for (const auto& fbk : backup->Fbks())
    resultado.bancos.push_back(VerificaFbk(gbak, *backup, pasta, fbk, params));
  return resultado;
}

bool ProvaLigada(std::int64_t bytesDosBancos) {
  if (!IsSwitchOn(Variant(ParametroIni("INSTALACAO", "BackupProva", "1", false)))) return false;
  const std::int64_t limiteMB =
      std::atoll(Trim(ParametroIni("INSTALACAO", "BackupProvaLimiteMB", "0", false)).c_str());
  // BackupProvaLimiteMB 2048 means 2048 × 1048576 = 2147483648 bytes, and smaller databases are
  // proved. A value of 0, a negative value or text (atoll gives 0) means no limit.
  return limiteMB <= 0 || bytesDosBancos < limiteMB * (std::int64_t(1) << 20);
}

VerificacaoBackup ProvaBackup(const std::string& archive, const RegistrosDoBackup& esperados) {
  VerificacaoBackup resultado;
  // A thread of its own: its lowest priority passes to gbak and cannot be undone.
  std::thread prova([&] {
    PrioridadeMinimaNestaThread();
    try {
      resultado = VerificaBackup(archive);
    } catch (const std::exception& e) {
      resultado.falha = e.what();
    }
  });
  prova.join();
  std::vector<std::string> linhas;
  if (!resultado.falha.empty()) linhas.push_back(archive + ": " + resultado.falha);
  for (auto& banco : resultado.bancos) {
    // Only databases that opened and have an entry in esperados are compared; the others keep an
    // empty diferencas.
    const auto esperado = esperados.find(banco.fbk);
    if (banco.aberto && esperado != esperados.end())
      banco.diferencas = Diferencas(esperado->second, banco.registros);
    linhas.push_back(LinhaDoBanco(banco));
  }
  // Ok is evaluated after diferencas is filled, so any row mismatch fails the proof.
  const bool ok = resultado.Ok();
  std::string resumo;
  for (const auto& linha : linhas) resumo += (resumo.empty() ? "" : "; ") + linha;
  const std::string linha = ok ? "-Prova do backup " + archive + ": OK (" + resumo + ");"
                               : "-Erro = Prova do backup " + archive + " falhou: " + resumo + ";";
  AdicionaLog(linha);
  EcoaProgresso(linha);  // `backup now` shows it with the backup's own lines
  try {
    RegistraVerificacao(archive, ok, resumo);
  } catch (const std::exception& e) {
    AdicionaLog("-Resultado da prova do backup não registrado = " + std::string(e.what()) + ";");
  }
  return resultado;
}

int ComandoVerificaBackup(const std::string& archive, std::ostream& out) {
  // Unlike ProvaBackup, this does not catch exceptions: a folder that cannot be created propagates
  // out of the command.
  VerificacaoBackup resultado = VerificaBackup(archive);
  std::vector<std::string> linhas;
  if (!resultado.falha.empty()) linhas.push_back(archive + ": " + resultado.falha);
  for (const auto& banco : resultado.bancos) linhas.push_back(LinhaDoBanco(banco));
  for (const auto& linha : linhas) out << linha << "\n";
  const bool ok = resultado.Ok();
  out << (ok ? "OK" : "FAILED") << "\n";
  AdicionaLog("-Verificação do backup " + archive + ": " + (ok ? "OK" : "FAILED") + ";");
  RegistraVeredito(archive, ok, linhas, out);
  return ok ? 0 : 1;
}

}  // namespace velkor
