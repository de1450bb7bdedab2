#include "backup/data_backup.h"

#include <string>

#include "backup/gbak.h"
#include "common/config_ini.h"
#include "common/files.h"
#include "common/trace.h"
#include "common/utf8.h"
#include "db/connection.h"
#include "session/parametro.h"
#include "session/session.h"

namespace velkor {

namespace {

constexpr const char* kGbakPadrao = "/usr/bin/gbak";

}  // namespace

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

}  // namespace velkor
