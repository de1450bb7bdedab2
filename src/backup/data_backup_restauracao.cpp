#include "backup/data_backup.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "backup/caminhos_backup.h"
#include "backup/arquivo_em_uso.h"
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
