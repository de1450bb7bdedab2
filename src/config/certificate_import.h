#pragma once
// `certificate import FILE.pfx`: installs the company's A1 certificate where the NF-e
// service reads it. The PKCS#12 file is opened with its password first; then it is copied
// into the installed certificates' folder (Config.ini NFeCertificados, mode 0600) as
// <SERIAL>.pfx, and issuer 1's CONFIG_CERTIFICADO row names it by serial number (TIPO 0)
// with its password. Refused, with nothing stored: a file that cannot be read, that is not
// PKCS#12, a wrong password, an expired certificate, a password longer than the column.

#include <iosfwd>
#include <string>

namespace velkor {

// Exit status: 0 installed, 1 refused or failed (one line on `err` says why).
int ComandoCertificateImport(const std::string& file, bool passwordStdin, std::istream& in,
                             std::ostream& out, std::ostream& err);

// The CNPJ of an ICP-Brasil e-CNPJ certificate's holder ("COMPANY LTDA:12345678000199"),
// or empty when the name carries none.
std::string CnpjDoTitular(const std::string& titular);

}  // namespace velkor
