/*
 * Checks the digital certificate of each active issuer: whether one is configured, whether it
 * opens with its stored password, and how many days remain before it expires. CheckCertificates
 * reads one row per issuer, with the type and serial of its first CONFIG_CERTIFICADO row.
 * CertificateCheck then has ReadCertificate open that same row's certificate and turns its end of
 * validity into days left.
 */
#include "doctor/certificates.h"

#include <time.h>

#include <cstdio>

#include "common/clock.h"
#include "common/folders.h"
#include "common/secret.h"
#include "common/trace.h"
#include "common/utf8.h"
#include "fiscal/certificado_digital.h"

namespace velkor {
namespace {

const char* const kAdviceRead =
    "import the certificate again with its password: `VelkorServiceRDW certificate import "
    "FILE.pfx`";

struct IssuerCertificate {
  int issuer = 0;
  std::string name;
  bool configured = false;
  int tipo = 0;
  std::string serial;
};

// "dd/MM/yyyy hh:mm:ss" in UTC, as the certificate module gives the end of validity; the
// epoch when the text is not one.
DateTime FromUtcText(const std::string& text) {
  std::tm end{};
  // All six fields must read. The month is then made 0-based and the year counted from 1900, as
  // std::tm expects, and timegm reads the fields as UTC rather than local time.
  if (std::sscanf(text.c_str(), "%d/%d/%d %d:%d:%d", &end.tm_mday, &end.tm_mon, &end.tm_year,
                  &end.tm_hour, &end.tm_min, &end.tm_sec) != 6)
    return DateTime{};
  end.tm_mon -= 1;
  end.tm_year -= 1900;
  return std::chrono::system_clock::from_time_t(::timegm(&end));
}

// Reads the certificate of the row as the fiscal module does, with the row's password:
// the stored PKCS#12 bytes (TIPO 1), else the installed file with the row's serial number.
bool ReadCertificate(Connection& dados, const IssuerCertificate& row, CertificadoNFe& certificate,
                     std::string& why) {
  // The same first row by ID_CERTIFICADO that gave TIPO and the serial in CheckCertificates.
  Dataset secret = dados.Select(
      "SELECT ARQUIVO_PFX, SENHA FROM CONFIG_CERTIFICADO WHERE ID_EMITENTE = ? "
      "ORDER BY ID_CERTIFICADO ROWS 1",
      {row.issuer});
  std::string password = secret.Field(1).AsString();
  const WipeOnExit wipePassword(password);
  // Any TIPO other than 1, including a null one read as 0, looks for the installed certificate by
  // its serial.
  if (row.tipo != 1) {
    const std::string folder = PastaCertificadosInstalados();
    if (ProcuraCertificadoInstalado(folder, row.serial, password, Trace("Doctor.Certificado"),
                                    certificate))
      return true;
    why = "the installed certificate with serial number " + row.serial + " is not in " + folder +
          ", or does not open with its password (the log says which)";
    return false;
  }
  // A null ARQUIVO_PFX reads as empty and fails before the PKCS#12 reader is called.
  std::string bytes = secret.Field(0).IsNull() ? "" : secret.Field(0).AsBytes();
  const WipeOnExit wipeBytes(bytes);
  if (bytes.empty()) {
    why = "ARQUIVO_PFX is empty";
    return false;
  }
  return LeCertificadoPKCS12(bytes, password, certificate, why);
}

Check CertificateCheck(Connection& dados, const IssuerCertificate& row) {
  const std::string name = "Certificate of issuer " + std::to_string(row.issuer);
  const std::string issuer = row.name + ": ";
  if (!row.configured)
    return Warn(name, issuer + "no certificate configured",
                "the NF-e download and the signing of documents need the issuer's A1 "
                "certificate: `VelkorServiceRDW certificate import FILE.pfx`");
  CertificadoNFe certificate;
  std::string why;
  if (!ReadCertificate(dados, row, certificate, why))
    return Fail(name, issuer + "cannot be read: " + why, kAdviceRead);
  const std::int64_t seconds =
      std::chrono::duration_cast<std::chrono::seconds>(FromUtcText(certificate.ValidoAte) - Now())
          .count();
  // Partial days round away from zero: 86399 seconds left is 0 days, and one second past the end
  // is -1 day.
  const std::int64_t days = seconds < 0 ? -((-seconds + 86399) / 86400) : seconds / 86400;
  const std::string figure = issuer + "holder " + certificate.Titular + ", valid until " +
                             certificate.ValidoAte + " UTC, " + std::to_string(days) + " days left";
  // The module's expired flag wins over the day count. A certificate with fewer than
  // kDiasAvisoCertificado days left only warns.
  if (certificate.Vencido) return Fail(name, figure, "expired: install the renewed certificate");
  if (days < kDiasAvisoCertificado)
    return Warn(name, figure, "renew the certificate before it expires");
  return Ok(name, figure);
}

}  // namespace

void CheckCertificates(DoctorContext& context, Checklist& checks) {
  if (!context.DadosOpen()) return checks.push_back(NotChecked("Certificates"));
  // COUNT(*) alone decides whether a certificate is configured. The LEFT JOIN keeps an issuer
  // without a PESSOAS row, whose name then reads as empty, and COALESCE makes a null ATIVO count
  // as active.
  Dataset rows = context.Dados().Select(
      "SELECT e.ID_PESSOA, p.XNOME, "
      "(SELECT FIRST 1 c.TIPO FROM CONFIG_CERTIFICADO c WHERE c.ID_EMITENTE = e.ID_PESSOA "
      " ORDER BY c.ID_CERTIFICADO), "
      "(SELECT FIRST 1 c.NUMERO_SERIE FROM CONFIG_CERTIFICADO c WHERE c.ID_EMITENTE = e.ID_PESSOA "
      " ORDER BY c.ID_CERTIFICADO), "
      "(SELECT COUNT(*) FROM CONFIG_CERTIFICADO c WHERE c.ID_EMITENTE = e.ID_PESSOA) "
      "FROM EMITENTES e LEFT JOIN PESSOAS p ON p.ID_PESSOA = e.ID_PESSOA "
      "WHERE COALESCE(e.ATIVO, 1) = 1 ORDER BY e.ID_PESSOA");
  if (rows.IsEmpty()) return checks.push_back(Ok("Certificates", "no active issuer"));
  for (rows.First(); !rows.Eof(); rows.Next()) {
    IssuerCertificate row;
    row.issuer = static_cast<int>(rows.Field(0).AsInteger());
    row.name = Trim(rows.Field(1).AsString());
    row.tipo = static_cast<int>(rows.Field(2).AsInteger());
    row.serial = Trim(rows.Field(3).AsString());
    row.configured = rows.Field(4).AsInteger() > 0;
    checks.push_back(CertificateCheck(context.Dados(), row));
  }
}

}  // namespace velkor
