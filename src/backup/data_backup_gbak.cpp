/*
 * Finds gbak and its credentials and runs it for the class: file-to-file backup and restore
 * through Gbak, and one database streamed into an archive entry through EntradaDoBanco. gbak's
 * path comes only from Config.ini's BackupGbakExec or the known install paths; the database
 * parameter of that name is only reported. Credentials are the DADOS connection's user and
 * password as its last connect built them. A run counts only when gbak succeeded and its output is
 * larger than one byte.
 */
#include "backup/data_backup.h"

#include <string>

#include "backup/gbak.h"
#include "zip/stream_writer.h"
#include "common/config_ini.h"
#include "common/files.h"
#include "common/trace.h"
#include "common/utf8.h"
#include "db/connection.h"
#include "session/parametro.h"
#include "session/session.h"

namespace velkor {

namespace {

// Default of the database parameter; it only feeds the note below, so an unset parameter with gbak
// found at this same path logs nothing.
constexpr const char* kGbakPadrao = "/usr/bin/gbak";

}  // namespace

// ---- gbak -------------------------------------------------------------------------------------

std::string TDataBackup::GbakDoBackup(const Trace& trace) {
  // gbak gets the database password: it comes from the operator (Config.ini) or the
  // system's list, never from the shared database.
  const std::string configurado = GbakDaConfiguracao();
  // LocalizaGbak takes the configured path when it is a regular executable file, else the first
  // known install path that is, else empty.
  const std::string gbak = LocalizaGbak(configurado);
  const std::string doBanco =
      Trim(Sessao().Parametros().Parametro("BackupGbakExec", kGbakPadrao).AsString());
  // The parameter never chooses gbak: a value differing from the one found is only noted.
  if (!doBanco.empty() && doBanco != gbak)
    trace.Note("Parâmetro BackupGbakExec ignorado (" + doBanco + "): o gbak vem de " +
               OndeParametroIni("INSTALACAO", "BackupGbakExec") +
               " ou de /usr/bin/gbak, /opt/firebird/bin/gbak");
  if (gbak.empty()) {
    trace.Note("gbak não encontrado (BackupGbakExec = " + configurado + ")");
    return "";
  }
  trace.Detail("Gbak", gbak);
  return gbak;
}

CredenciaisGbak TDataBackup::CredenciaisDoGbak() {
  // ParametrosDe needs ConDADOS to have connected, since a connect builds these parameters.
  const ConnectionParams& conexao = ParametrosDe(ConDADOS());
  return {conexao.User_Name, conexao.Password};
}

bool TDataBackup::EntradaDoBanco(ZipEmFluxo& zip, const std::string& fonte,
                                 const std::string& fbk) {
  Trace passo(Method("GbakBackup"));
  passo.Detail("FArquivoFDB", fonte);
  passo.Detail("Entrada", fbk);
  const std::string gbak = GbakDoBackup(passo);
  if (gbak.empty()) return false;
  // The callback copies gbak's standard output into entry fbk and returns the bytes read, which
  // become resultado.bytes.
  const ResultadoGbak resultado = ExecutaGbakBackupEmFluxo(
      gbak, fonte, CredenciaisDoGbak(),
      [&](int saida) { return static_cast<std::int64_t>(zip.AdicionaFluxo(fbk, saida).lidos); });
  // The stream already fails at zero bytes; a single byte passes it and is refused here as an
  // invalid size.
  if (!resultado.concluido || resultado.bytes <= 1) {
    // What the failed run wrote of the entry goes: the archive holds whole entries only.
    zip.DescartaUltima();
    if (!resultado.concluido)
      passo.Detail("Falha do gbak", resultado.falha);
    else
      passo.Note("Tamanho do arquivo FBK inválido");
    return false;
  }
  // Row counts are kept per entry name, replacing any earlier count for the same entry.
  registros_[fbk] = resultado.registros;
  bytesDosBancos_ += resultado.bytes;
  passo.Detail("Tamanho", resultado.bytes);
  passo.Result(true);
  return true;
}

bool TDataBackup::Gbak(bool backup, const std::string& origem, const std::string& destino) {
  Trace trace(Method(backup ? "GbakBackup" : "GbakRestore"));
  trace.Detail(backup ? "FArquivoFDB" : "FArquivoFBK", origem);
  trace.Detail(backup ? "FArquivoFBK" : "FArquivoFDB", destino);
  const std::string tipo = backup ? "FBK" : "FDB";
  // A restore never writes over an existing FDB; a backup goes ahead over an existing FBK with
  // only a note.
  if (Existe(destino)) {
    if (!backup) {
      trace.Note("Arquivo FDB = " + destino + " jà existente");
      return false;
    }
    trace.Note("Arquivo FBK = " + destino + " jà existente, o sistema irá substituir");
  }
  const std::string gbak = GbakDoBackup(trace);
  if (gbak.empty()) return false;
  const CredenciaisGbak credenciais = CredenciaisDoGbak();
  const ResultadoGbak resultado = backup ? ExecutaGbakBackup(gbak, origem, destino, credenciais)
                                         : ExecutaGbakRestore(gbak, origem, destino, credenciais);
  // A file left by a gbak that failed may be cut short: only exit status 0 counts.
  if (!resultado.concluido) {
    trace.Detail("Falha do gbak", resultado.falha);
    return false;
  }
  // Even with exit status 0 the output must exist and exceed one byte.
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

// Thin wrapper fixing the direction: database to FBK.
bool TDataBackup::GbakBackup(const std::string& FArquivoFDB, const std::string& FArquivoFBK) {
  return Gbak(true, FArquivoFDB, FArquivoFBK);
}

// Thin wrapper fixing the direction: FBK to database, refused when the FDB already exists.
bool TDataBackup::GbakRestore(const std::string& FArquivoFBK, const std::string& FArquivoFDB) {
  return Gbak(false, FArquivoFBK, FArquivoFDB);
}

}  // namespace velkor
