/*
 * Installs a PKCS#12 certificate for issuer 1. ComandoCertificateImport reads the file, takes its
 * password and opens it, and refuses it before anything is stored. Only then does Instala write it
 * durably into the folder from PastaDosCertificados, and GravaLinha makes issuer 1's single
 * CONFIG_CERTIFICADO row name it by serial. The file is written before the row, and a file that
 * did not exist before is removed again when the row cannot be written. Every failure ends as one
 * line on err with exit status 1.
 */
#include "config/certificate_import.h"

#include <sys/stat.h>
#include <unistd.h>

#include <exception>
#include <filesystem>
#include <iostream>

#include "common/durable_file.h"
#include "common/files.h"
#include "common/folders.h"
#include "common/log.h"
#include "common/secret.h"
#include "common/utf8.h"
#include "config/secret_input.h"
#include "config/settings_store.h"
#include "fiscal/certificado_digital.h"

namespace velkor {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kTamanhoMaximoPKCS12 = 1024 * 1024;
// CONFIG_CERTIFICADO.SENHA holds 16 characters.
constexpr std::size_t kTamanhoSenha = 16;
// The issuer the NF-e service takes when a document names none: the company, person 1.
constexpr int kEmitente = 1;

// The installed certificates' folder, made (0700, the installation's owner) when missing.
std::string PastaDosCertificados() {
  const std::string folder = PastaCertificadosInstalados();
  std::error_code ec;
  // An existing folder is returned as it is, its mode and owner untouched. Only a folder made here
  // gets 0700 and, when running as root, the owner and group of PastaExec().
  if (fs::is_directory(folder, ec)) return folder;
  // Without an error_code this throws on failure, and the command's catch turns that into its one
  // line.
  fs::create_directories(folder);
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
  struct stat exec {};
  if (::geteuid() == 0 && ::stat(PastaExec().c_str(), &exec) == 0 &&
      ::chown(folder.c_str(), exec.st_uid, exec.st_gid) != 0)
    throw std::system_error(errno, std::generic_category(), "chown " + folder);
  return folder;
}

// Issuer 1's row names the installed file by its serial number with its password; other
// rows of the issuer go, so that every reader takes this one.
void GravaLinha(Connection& dados, const std::string& serial, const std::string& senha) {
  // The insert, or the update and delete, commit together at Commit below.
  Connection::Transaction transaction(dados);
  Dataset rows = dados.Select(
      "SELECT ID_CERTIFICADO FROM CONFIG_CERTIFICADO WHERE ID_EMITENTE = ? ORDER BY ID_CERTIFICADO",
      {kEmitente});
  if (rows.IsEmpty()) {
    dados.Execute(
        "INSERT INTO CONFIG_CERTIFICADO (ID_EMITENTE, TIPO, NUMERO_SERIE, SENHA, CRIADO) "
        "VALUES (?, 0, ?, ?, CURRENT_TIMESTAMP)",
        {kEmitente, serial, senha});
  } else {
    // The lowest ID_CERTIFICADO is kept and reused: rows 4 and 7 of issuer 1 become row 4 with the
    // new serial, and row 7 is deleted. ARQUIVO_PFX is cleared so that the row names the file by
    // serial only.
    rows.First();
    const std::int64_t id = rows.Field(0).AsInteger();
    dados.Execute(
        "UPDATE CONFIG_CERTIFICADO SET TIPO = 0, ARQUIVO_PFX = NULL, NUMERO_SERIE = ?, "
        "SENHA = ?, ALTERADO = CURRENT_TIMESTAMP WHERE ID_CERTIFICADO = ?",
        {serial, senha, id});
    dados.Execute("DELETE FROM CONFIG_CERTIFICADO WHERE ID_EMITENTE = ? AND ID_CERTIFICADO <> ?",
                  {kEmitente, id});
  }
  transaction.Commit();
}

// Whether the issuer is one the NF-e service and doctor take (an active EMITENTES row).
bool EmitenteAtivo(Connection& dados) {
  // COALESCE counts a row whose ATIVO is NULL as active.
  return dados
             .Select(
                 "SELECT COUNT(*) FROM EMITENTES WHERE ID_PESSOA = ? AND COALESCE(ATIVO, 1) = 1",
                 {kEmitente})
             .Field(0)
             .AsInteger() > 0;
}

// Copies the file into the folder and writes the row; a new file is taken away again
// when the row cannot be written.
void Instala(Connection& dados, const std::string& path, const std::string& bytes,
             const std::string& serial, const std::string& senha) {
  std::error_code ec;
  // Checked before the write, since after it the path always exists. An earlier file of the same
  // serial stays overwritten when the row fails.
  const bool existed = fs::exists(path, ec);
  DurableFileOptions options;
  options.mode = 0600;
  options.exactMode = true;
  WriteFileDurably(path, bytes, options);
  try {
    GravaLinha(dados, serial, senha);
  } catch (...) {
    // The row's exception is rethrown after the cleanup, so the caller still reports it.
    if (!existed) fs::remove(path, ec);
    throw;
  }
}

}  // namespace

std::string CnpjDoTitular(const std::string& titular) {
  // rfind takes the last colon. "COMPANY LTDA:12345678000199" gives the 14 digits, "COMPANY: 1234"
  // gives empty (4 digits), and a name without a colon gives empty.
  const std::size_t colon = titular.rfind(':');
  if (colon == std::string::npos) return {};
  const std::string digits = Trim(titular.substr(colon + 1));
  // OnlyDigits returning its input unchanged means every character is a digit.
  return digits.size() == 14 && OnlyDigits(digits) == digits ? digits : std::string();
}

int ComandoCertificateImport(const std::string& file, bool passwordStdin, std::istream& in,
                             std::ostream& out, std::ostream& err) {
  const std::string prefix = "certificate import: " + file + ": ";
  try {
    std::string bytes, why;
    const WipeOnExit wipeBytes(bytes);
    // LeArquivoComum fills why for an unreadable file or one over the 1 MiB limit.
    if (!LeArquivoComum(file, kTamanhoMaximoPKCS12, "1 MiB", bytes, why)) {
      err << prefix << why << "\n";
      return 1;
    }
    // Without --password-stdin the password must be typed, so a standard input that is not a
    // terminal is refused rather than read as the password.
    if (!passwordStdin && !::isatty(STDIN_FILENO)) {
      err << prefix << "no terminal to ask the password on: give --password-stdin and pipe it\n";
      return 1;
    }
    std::optional<std::string> read = ReadSecret("Password of " + file + ": ", in, err);
    // A closed input (nullopt) becomes an empty password, and LeCertificadoPKCS12 then judges it
    // like any other.
    std::string senha = read.value_or("");
    const WipeOnExit wipeSenha(senha);
    CertificadoNFe certificado;
    if (!LeCertificadoPKCS12(bytes, senha, certificado, why)) {
      err << prefix << "refused: " << why << "\n";
      return 1;
    }
    if (certificado.Vencido) {
      err << prefix << "refused: the certificate expired on " << certificado.ValidoAte
          << " UTC; the NF-e services refuse it\n";
      return 1;
    }
    // Utf8Length counts characters, not bytes, against the column's 16. So 16 accented letters
    // pass, though they take 32 bytes.
    if (Utf8Length(senha) > kTamanhoSenha) {
      err << prefix << "refused: its password has more than " << kTamanhoSenha
          << " characters, which CONFIG_CERTIFICADO.SENHA cannot hold: export the file again "
             "with a shorter one\n";
      return 1;
    }
    // Every refusal above returns before the database opens, so none of them stores anything.
    SettingsDatabase database;
    const std::string notOpen = database.Open();
    if (!notOpen.empty()) {
      err << prefix << "the main database does not open: " << notOpen << "\n";
      return 1;
    }
    const std::string path = PastaDosCertificados() + certificado.NumeroSerie + ".pfx";
    Instala(database.Dados(), path, bytes, certificado.NumeroSerie, senha);
    const std::string cnpj = CnpjDoTitular(certificado.Titular);
    out << "Holder:      " << certificado.Titular << "\n"
        << "CNPJ:        " << (cnpj.empty() ? "(none in the holder's name)" : cnpj) << "\n"
        << "Serial:      " << certificado.NumeroSerie << "\n"
        << "Valid until: " << certificado.ValidoAte << " UTC\n"
        << "Installed:   " << path << " (CONFIG_CERTIFICADO of issuer " << kEmitente
        << ", TIPO 0)\n";
    // Only a note: the certificate stays installed and the exit status stays 0.
    if (!EmitenteAtivo(database.Dados()))
      err << "Note: person " << kEmitente << " is not an active issuer (EMITENTES) yet: the NF-e "
          << "service uses this certificate once the company is registered as one\n";
    // The log line names the file and holder but writes the password as ***.
    AdicionaLog("-Certificado digital instalado (certificate import) = " + path + ", titular " +
                certificado.Titular + ", validade " + certificado.ValidoAte + ", senha ***;");
    return 0;
  } catch (const std::exception& e) {
    err << prefix << e.what() << "\n";
    return 1;
  }
}

}  // namespace velkor
