#include "backup/verifica_backup.h"

#include <stdlib.h>

#include <filesystem>
#include <ostream>
#include <stdexcept>

#include "backup/gbak.h"
#include "backup/registro_verificacao.h"
#include "common/files.h"
#include "common/folders.h"
#include "common/log.h"
#include "common/utf8.h"
#include "db/connection.h"
#include "session/session.h"
#include "zip/extract.h"

namespace velkor {
namespace fs = std::filesystem;
namespace {

// The files a backup run puts in its archive, in the order they are verified.
const char* const kFbks[] = {"DADOS.FBK", "XML.FBK"};

// A folder only this process uses, removed with everything in it at the end of the scope.
class PastaPrivada {
 public:
  PastaPrivada() {
    std::string modelo = TempDir() + "verifica-backup-XXXXXX";
    if (::mkdtemp(modelo.data()) == nullptr)
      throw std::runtime_error("cannot create the temporary folder " + modelo);
    path_ = modelo + "/";
  }
  ~PastaPrivada() { DeleteDir(path_); }
  PastaPrivada(const PastaPrivada&) = delete;
  PastaPrivada& operator=(const PastaPrivada&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// Extracts the archive, and an inner archive that is its first entry, into the folder.
// A damaged archive is what this command exists to find: libzip's error about it is the
// verdict, so it comes back as the failure text instead of ending the command.
std::string ExtraiArquivo(const std::string& archive, const std::string& pasta) {
  try {
    std::vector<std::string> nomes;
    if (!ExtraiZip(archive, pasta, false, nomes))
      return "cannot extract " + archive + " (see the log)";
    if (!nomes.empty() && EndsWith(LowerCase(nomes.front()), ".zip") &&
        !ExtraiZip(pasta + nomes.front(), pasta, true, nomes))
      return "cannot extract the inner archive " + nomes.front() + " (see the log)";
    return "";
  } catch (const std::exception& e) {
    return e.what();
  }
}

// The FBK files the folder holds, under their names as extracted (any case).
std::vector<std::string> FbksDaPasta(const std::string& pasta) {
  std::vector<std::string> achados;
  for (const char* fbk : kFbks)
    for (const auto& entry : fs::directory_iterator(pasta))
      if (entry.is_regular_file() && UpperCase(entry.path().filename().string()) == fbk)
        achados.push_back(entry.path().filename().string());
  return achados;
}

std::string NomeCitado(const std::string& nome) {
  std::string citado = "\"";
  for (char c : nome) citado += c == '"' ? std::string("\"\"") : std::string(1, c);
  return citado + "\"";
}

// Counts the user tables of the database and their rows.
void LeBanco(const ConnectionParams& params, VerificacaoBanco& banco) {
  Connection connection("VerificaBackup");
  connection.Params() = params;
  Dataset tabelas = connection.Select(
      "SELECT TRIM(RDB$RELATION_NAME) FROM RDB$RELATIONS "
      "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 AND RDB$VIEW_BLR IS NULL ORDER BY 1");
  for (tabelas.First(); !tabelas.Eof(); tabelas.Next()) {
    Dataset contagem =
        connection.Select("SELECT COUNT(*) FROM " + NomeCitado(tabelas.Field(0).AsString()));
    ++banco.tabelas;
    banco.linhas += contagem.Field(0).AsInteger();
  }
  banco.aberto = true;
}

VerificacaoBanco VerificaFbk(const std::string& gbak, const std::string& pasta,
                             const std::string& fbk, ConnectionParams params) {
  VerificacaoBanco banco;
  banco.fbk = fbk;
  params.Database = pasta + UpperCase(ExtractFileNameOnly(fbk)) + ".FDB";
  params.Protocol = "Local";
  params.Server.clear();
  params.Port.clear();
  ResultadoGbak restore =
      ExecutaGbakRestore(gbak, pasta + fbk, params.Database, {params.User_Name, params.Password});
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


// The verdict kept for `doctor`; one that cannot be kept leaves the verdict as it is.
void RegistraVeredito(const std::string& archive, bool ok, const std::vector<std::string>& linhas,
                      std::ostream& out) {
  std::string resumo;
  for (const auto& linha : linhas) resumo += (resumo.empty() ? "" : "; ") + linha;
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
  if (!banco.restaurado) return banco.fbk + ": not restored: " + banco.falha;
  if (!banco.aberto) return banco.fbk + ": restored, does not open: " + banco.falha;
  return banco.fbk + ": restored, opens, " + std::to_string(banco.tabelas) + " tables, " +
         std::to_string(banco.linhas) + " rows";
}

bool VerificacaoBackup::Ok() const {
  if (!falha.empty() || bancos.empty()) return false;
  for (const auto& banco : bancos)
    if (!banco.restaurado || !banco.aberto) return false;
  return true;
}

VerificacaoBackup VerificaBackup(const std::string& archive) {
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
  resultado.falha = ExtraiArquivo(archive, pasta);
  if (!resultado.falha.empty()) return resultado;
  const std::vector<std::string> fbks = FbksDaPasta(pasta);
  if (fbks.empty()) {
    resultado.falha = "no DADOS.FBK or XML.FBK in the archive";
    return resultado;
  }
  const ConnectionParams params = ParametrosConexaoConfigurados("DADOS", "DADOS.FDB");
  for (const auto& fbk : fbks) {
    resultado.bancos.push_back(VerificaFbk(gbak, pasta, fbk, params));
    std::error_code ec;
    fs::remove(pasta + fbk, ec);
  }
  return resultado;
}

int ComandoVerificaBackup(const std::string& archive, std::ostream& out) {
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
