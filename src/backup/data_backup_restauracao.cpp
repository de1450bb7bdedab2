/*
 * Restores databases from a backup archive or from a single FBK. Both check their paths against
 * confinements and refuse a database file that ArquivoEmUso reports open. Both go through
 * SubstituiBanco, which moves an existing FDB to NameOnly(path) + ".old", runs the restore, then
 * deletes ".old" on success or puts it back on failure. The archive restore streams each requested
 * FBK entry from BackupEmFluxo straight into gbak. The FBK restore runs gbak on the file and
 * deletes the FBK once it succeeded.
 */
#include "backup/data_backup.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>

#include "backup/caminhos_backup.h"
#include "backup/arquivo_em_uso.h"
#include "backup/backup_em_fluxo.h"
#include "backup/gbak.h"
#include "backup/pastas_backup.h"
#include "common/files.h"
#include "common/folders.h"
#include "common/trace.h"
#include "common/utf8.h"
#include "session/empresa.h"
#include "session/session.h"
#include "zip/extract.h"

namespace velkor {

namespace fs = std::filesystem;

// ---- restores ---------------------------------------------------------------------------------

bool TDataBackup::BancoLivre(const Trace& trace, const std::string& FArquivoFDB) {
  // ArquivoEmUso gives who holds the file open, empty when nobody does.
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
  // The archive is accepted only beneath the backup folders.
  if (!CaminhoPermitido(trace, PastasDosBackups(), "ARQUIVOZIP", FArquivoZIP)) return false;
  if (!Existe(FArquivoZIP)) {
    trace.Note("ArquivoZIP não encontrado");
    return false;
  }
  // The trailing delimiter lets file names be appended directly, as in pasta + "DADOS.FDB".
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

  // Each FBK goes from the archive straight into gbak: no FBK file is written.
  std::optional<BackupEmFluxo> backup;
  try {
    // Opening the archive may throw; that failure ends the command before any database is touched.
    backup.emplace(FArquivoZIP, pasta);
  } catch (const std::exception& e) {
    trace.Error(e.what());
    trace.Note("Não foi possível descompactar o arquivo ZIP. " + FArquivoZIP);
    return false;
  }
  if (!backup->Interno().empty()) {
    trace.Detail("Arquivo extraído", backup->Interno());
    trace.Note("Arquivo extraído também é ZIP, executa descompactação do mesmo");
  }
  auto restaura = [&](const std::string& fbk, const std::string& fdb) {
    const auto& fbks = backup->Fbks();
    // Entry names are compared in upper case, so "dados.fbk" matches "DADOS.FBK"; *achado keeps
    // the archive's own spelling for Restaura.
    const auto achado = std::find_if(fbks.begin(), fbks.end(),
                                     [&](const std::string& nome) { return UpperCase(nome) == fbk; });
    if (achado == fbks.end()) {
      trace.Note(fbk + " não encontrado em " + FArquivoZIP);
      return false;
    }
    return SubstituiBanco(trace, pasta + fdb, [&] {
      // gbak is looked up after the old database was moved aside; an empty result returns false so
      // SubstituiBanco puts it back.
      const std::string gbak = GbakDoBackup(trace);
      if (gbak.empty()) return false;
      const ResultadoGbak resultado = backup->Restaura(gbak, *achado, pasta + fdb, CredenciaisDoGbak());
      if (!resultado.concluido) trace.Detail("Falha do gbak", resultado.falha);
      return resultado.concluido;
    });
  };
  // DADOS goes first; its failure stops before XML, while an XML failure leaves DADOS already
  // restored.
  if (FDados && !restaura("DADOS.FBK", "DADOS.FDB")) {
    trace.Note("Não foi possível restaurar o arquivo de DADOS. " + FArquivoZIP);
    return false;
  }
  if (FXml && !restaura("XML.FBK", "XML.FDB")) {
    trace.Note("Não foi possível restaurar o arquivo de XML. " + FArquivoZIP);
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
  // The FBK must lie beneath the folders ConfinamentoDoFbk gives for the company's name.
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
  // GbakRestore refuses an existing FDB, which is why SubstituiBanco moves it aside before calling
  // it.
  if (!SubstituiBanco(trace, FArquivoFDB, [&] { return GbakRestore(FArquivoFBK, FArquivoFDB); })) {
    trace.Note("Não foi possível restaurar o backup dos dados. " + FArquivoFBK);
    return false;
  }
  // The FBK is deleted only after a successful restore; a failed delete is ignored through ec.
  fs::remove(FArquivoFBK, ec);
  trace.Result(true);
  return true;
}

bool TDataBackup::SubstituiBanco(const Trace& trace, const std::string& FArquivoFDB,
                                 const std::function<bool()>& restaura) {
  const std::string antigo = NameOnly(FArquivoFDB) + ".old";
  const bool substitui = Existe(FArquivoFDB);
  if (substitui) {
    if (!BancoLivre(trace, FArquivoFDB)) return false;
    // An earlier ".old" is discarded; remove and rename here take no error_code, so a file system
    // failure throws out of the method.
    if (Existe(antigo)) {
      trace.Detail("Deleta", antigo);
      fs::remove(antigo);
    }
    trace.Detail("Move para", antigo);
    fs::rename(FArquivoFDB, antigo);
  }
  if (!restaura()) {
    // The database stays where it was: a failed restore takes nothing away.
    if (substitui && !Existe(FArquivoFDB)) {
      trace.Detail("Move para", FArquivoFDB);
      fs::rename(antigo, FArquivoFDB);
    }
    return false;
  }
  std::error_code ec;
  // A failed delete of ".old" is ignored: the restore still counts as done.
  if (substitui) fs::remove(antigo, ec);
  return true;
}

}  // namespace velkor
