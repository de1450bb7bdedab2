#pragma once
// The company's digital certificate (ICP-Brasil A1) as a PKCS#12 file: read in memory with
// its password, never written to disk; installed certificates are PKCS#12 files of a
// folder, found by their serial number.

#include <string>

#include "fiscal/configuracao_nfe.h"

namespace velkor {

class Trace;

// Reads the PKCS#12 bytes with the password and fills the certificate's serial number,
// holder and validity. False with the reason in FRecusa when the bytes are no PKCS#12, the
// password is wrong or no certificate can be read from them. Files in the older format of
// Windows exports (RC2, 3DES) are read too.
[[nodiscard]] bool LeCertificadoPKCS12(const std::string& FDados, const std::string& FSenha,
                                       CertificadoNFe& FCertificado, std::string& FRecusa);

// The serial number as an operator may write it ("3a:0F 2c", "0x00AB") in the form the
// certificate gives: hexadecimal digits in upper case without leading zeros. Empty when
// the text holds anything but hexadecimal digits, blanks, colons and a "0x" prefix.
std::string NumeroSerieNormalizado(const std::string& FNumeroSerie);

// Looks in FPasta for the PKCS#12 files (*.pfx, *.p12, regular files only) whose
// certificate has the serial number, opening each with FSenha: true with the first one
// found loaded into FCertificado. A file that does not open with the password is logged and
// skipped; false with a log line when none matches or there is no such folder (one that
// cannot be read raises).
[[nodiscard]] bool ProcuraCertificadoInstalado(const std::string& FPasta,
                                               const std::string& FNumeroSerie,
                                               const std::string& FSenha, const Trace& trace,
                                               CertificadoNFe& FCertificado);

}  // namespace velkor
