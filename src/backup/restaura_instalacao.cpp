/*
 * Restores a backup archive into a temporary folder beside the target databases, proves each one
 * opens, and then moves them into place. For the installation, the targets come from Config.ini
 * [DADOS] and [XML], must be local and closed, and each replaced file is renamed aside with a
 * timestamp before the new one takes its name. For a chosen folder, no existing file is written
 * over. The temporary folder is removed on every return or throw.
 */
#include "backup/restaura_instalacao.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>

#include "backup/arquivo_em_uso.h"
#include "backup/caminhos_backup.h"
#include "backup/verifica_backup.h"
#include "common/clock.h"
#include "common/config_ini.h"
#include "common/files.h"
#include "common/folders.h"
#include "common/log.h"
#include "common/unique_fd.h"
#include "common/utf8.h"

namespace velkor {
namespace {

namespace fs = std::filesystem;

// Where each FBK of an archive goes.
struct Alvo {
  std::string fdb;   // the database file it becomes
  bool existe = false;
  // Kept so that the restored file gets the replaced database's permissions.
  mode_t modo = 0660;  // that of the file it replaces, else 0660
};

bool Local(const char* secao) {
  // A missing Protocol key counts as "Local", and the comparison ignores case.
  return SameTextIgnoringCase(ParametroIni(secao, "Protocol", "Local", false), "Local");
}

std::string Octal(mode_t modo) {
  char texto[8];
  // Only the permission bits, as four octal digits: 0660 gives "0660", 04755 gives "4755".
  std::snprintf(texto, sizeof texto, "%04o", static_cast<unsigned>(modo & 07777));
  return texto;
}

// The installation's databases by their FBK's name; false with why when one is reached over
// TCP or is open.
bool AlvosDaInstalacao(std::map<std::string, Alvo>& alvos, std::string& falha) {
  const std::pair<const char*, const char*> bancos[] = {{"DADOS", "DADOS.FDB"},
                                                        {"XML", "XML.FDB"}};
  for (const auto& [secao, arquivo] : bancos) {
    if (!Local(secao)) {
      falha = std::string("Config.ini [") + secao +
              "] is not Protocol=Local: a database on a server is restored there, or use --to DIR";
      return false;
    }
    Alvo alvo;
    alvo.fdb = ParametroIni(secao, "Database", PastaBase() + arquivo, false);
    struct stat info {};
    // The mode is read only from an existing file, and only an existing file is checked for a
    // process that has it open.
    alvo.existe = ::stat(alvo.fdb.c_str(), &info) == 0;
    if (alvo.existe) alvo.modo = info.st_mode & 07777;
    const std::string quem = alvo.existe ? ArquivoEmUso(alvo.fdb) : "";
    if (!quem.empty()) {
      falha = "the database " + alvo.fdb + " is open by " + quem +
              ": close the suite's programs on it first";
      return false;
    }
    // Keyed by the upper-cased FBK name ("DADOS.FBK", "XML.FBK"), the same form used for the
    // lookup after the restore.
    alvos[std::string(secao) + ".FBK"] = alvo;
  }
  return true;
}

// The restored file gets the owner of `dono` (as root only) and the mode.
void EntregaArquivo(const std::string& path, const std::string& dono, mode_t modo) {
  // O_NOFOLLOW makes the open fail when path is a symbolic link, so owner and mode are set only on
  // the file itself, through its descriptor.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd) throw std::runtime_error("open " + path + ": " + std::strerror(errno));
  GiveToOwnerOf(fd.get(), dono);
  if (::fchmod(fd.get(), modo) != 0)
    throw std::runtime_error("chmod " + path + ": " + std::strerror(errno));
}

std::string DonoEModo(const std::string& path) {
  struct stat info {};
  // Used only for the report line; a file that cannot be read adds nothing to it.
  if (::stat(path.c_str(), &info) != 0) return "";
  return " (owner uid " + std::to_string(info.st_uid) + ", gid " + std::to_string(info.st_gid) +
         ", mode " + Octal(info.st_mode) + ")";
}

}  // namespace

RestauracaoFeita RestauraInstalacao(const std::string& FArquivo, const std::string& FDestino) {
  RestauracaoFeita feita;
  std::error_code ec;
  if (!fs::is_regular_file(FArquivo, ec)) {
    feita.falha = "the archive " + FArquivo + " is not there";
    return feita;
  }
  const bool instalacao = FDestino.empty();
  std::map<std::string, Alvo> alvos;
  std::string pastaDoTrabalho;
  if (instalacao) {
    if (!AlvosDaInstalacao(alvos, feita.falha)) return feita;
    // The work folder is the folder of DADOS's database file.
    pastaDoTrabalho = PastaPai(alvos["DADOS.FBK"].fdb);
  } else {
    if (!fs::is_directory(FDestino, ec)) {
      feita.falha = "the folder " + FDestino + " is not there";
      return feita;
    }
    pastaDoTrabalho = WithDelim(FDestino);
    for (const char* banco : {"DADOS", "XML"})
      alvos[std::string(banco) + ".FBK"].fdb = pastaDoTrabalho + banco + ".FDB";
  }

  // Restored beside where they go, so that putting them in place is a rename.
  std::string modelo = pastaDoTrabalho + ".restauracao-XXXXXX";
  // mkdtemp rewrites the XXXXXX in place, so modelo becomes the real folder's name.
  if (::mkdtemp(modelo.data()) == nullptr) {
    feita.falha = "cannot create a folder in " + pastaDoTrabalho + ": " + std::strerror(errno);
    return feita;
  }
  const std::string trabalho = modelo + "/";
  // The destructor runs on every return and on any exception from EntregaArquivo or rename, so
  // files left in the work folder are deleted.
  struct RemovePasta {
    std::string pasta;
    ~RemovePasta() { DeleteDir(pasta); }
  } removeAoFim{trabalho};

  const VerificacaoBackup restauracao = RestauraNaPasta(FArquivo, trabalho);
  if (!restauracao.falha.empty()) feita.linhas.push_back(FArquivo + ": " + restauracao.falha);
  for (const VerificacaoBanco& banco : restauracao.bancos) feita.linhas.push_back(LinhaDoBanco(banco));
  // Nothing has moved yet, so a failed or unopenable restore leaves every target untouched.
  if (!restauracao.Ok()) {
    feita.falha = "the archive did not restore into databases that open; nothing was changed";
    return feita;
  }
  // Every target is judged before any file moves.
  for (const VerificacaoBanco& banco : restauracao.bancos) {
    const Alvo& alvo = alvos[UpperCase(banco.fbk)];
    // In installation mode, existing files are expected and set aside below; only a chosen folder
    // refuses them.
    if (!instalacao && Existe(alvo.fdb)) {
      feita.falha = alvo.fdb + " already exists: nothing is written over a file; nothing was changed";
      return feita;
    }
  }
  // One timestamp for the whole run, so each database kept aside gets the same "<yyyyMMdd-hhnnss>"
  // suffix.
  const std::string momento = FormatDateTime("yyyyMMdd-hhnnss", Now());
  for (const VerificacaoBanco& banco : restauracao.bancos) {
    const Alvo& alvo = alvos[UpperCase(banco.fbk)];
    const std::string novo = trabalho + UpperCase(ExtractFileNameOnly(banco.fbk)) + ".FDB";
    // The owner comes from the executable folder in installation mode and from the target folder
    // otherwise. It is set while the file is still in the work folder.
    EntregaArquivo(novo, instalacao ? PastaExec() : pastaDoTrabalho, alvo.modo);
    if (instalacao && alvo.existe) {
      const std::string guardado = alvo.fdb + "." + momento;
      // If this rename throws, the original is still at its own name and nothing has changed.
      fs::rename(alvo.fdb, guardado);
      feita.linhas.push_back("kept the database it replaces as " + guardado);
      AdicionaLog("-Restauração: banco anterior guardado como " + guardado + ";");
      try {
        // If the new file cannot take the name, the kept database is renamed back and the error
        // goes on to the caller; the work folder's removal then deletes the new file.
        fs::rename(novo, alvo.fdb);
      } catch (const fs::filesystem_error&) {
        fs::rename(guardado, alvo.fdb);  // the installation keeps the database it had
        throw;
      }
    } else {
      // In folder mode the target was checked to be absent, so this rename writes over nothing.
      fs::rename(novo, alvo.fdb);
    }
    feita.linhas.push_back(std::string(instalacao ? "restored database in place: "
                                                  : "restored database written: ") +
                           alvo.fdb + DonoEModo(alvo.fdb));
    AdicionaLog("-Restauração de " + banco.fbk + " de " + FArquivo + " em " + alvo.fdb + ";");
  }
  return feita;
}

}  // namespace velkor
