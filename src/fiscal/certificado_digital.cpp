/*
 * Reads PKCS#12 certificates with OpenSSL and finds an installed one by its serial number.
 * LeCertificadoPKCS12 turns bytes and a password into a CertificadoNFe with serial, holder, expiry
 * and the raw file. ProcuraCertificadoInstalado runs each .pfx/.p12 file of a folder, in name
 * order, through that reader and keeps the first whose normalized serial equals the one sought.
 * OpenSSL objects are held in unique_ptr with their matching free function, and the error queue is
 * emptied after failures so stale errors do not reach a later message.
 */
#include "fiscal/certificado_digital.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "common/files.h"
#include "common/secret.h"
#include "common/trace.h"
#include "common/utf8.h"

namespace velkor {
namespace {

namespace fs = std::filesystem;

// A PKCS#12 file holds a key and a few certificates: a few KB. Anything larger in the
// certificates' folder is not one.
constexpr std::uint64_t kTamanhoMaximoPKCS12 = 1024 * 1024;

// A deleter that calls the OpenSSL free function given as its template argument, so each pointer
// type below releases its object the matching way.
template <typename T, void (*Free)(T*)>
struct Liberador {
  void operator()(T* p) const { Free(p); }
};
using BioPtr = std::unique_ptr<BIO, Liberador<BIO, BIO_free_all>>;
using Pkcs12Ptr = std::unique_ptr<PKCS12, Liberador<PKCS12, PKCS12_free>>;
using X509Ptr = std::unique_ptr<X509, Liberador<X509, X509_free>>;
using PKeyPtr = std::unique_ptr<EVP_PKEY, Liberador<EVP_PKEY, EVP_PKEY_free>>;
using BnPtr = std::unique_ptr<BIGNUM, Liberador<BIGNUM, BN_free>>;

// Frees every certificate in the chain and then the stack itself.
void LiberaCadeia(STACK_OF(X509) * cadeia) { sk_X509_pop_free(cadeia, X509_free); }

// Certificates exported by Windows (and by older tools) protect their contents with RC2
// and 3DES, which OpenSSL 3 keeps in its legacy provider. Loading a provider by name stops
// the default one from loading by itself, so both are loaded, once, for the whole process.
void CarregaAlgoritmosAntigos() {
  static std::once_flag uma;
  std::call_once(uma, [] {
    // default is loaded only when legacy loaded. If legacy fails, nothing has been loaded by name,
    // and the default provider still loads by itself. Errors from the attempt are cleared.
    if (OSSL_PROVIDER_load(nullptr, "legacy") != nullptr) OSSL_PROVIDER_load(nullptr, "default");
    ERR_clear_error();
  });
}

std::string UltimoErroOpenSSL() {
  // Reports the most recent queued error and empties the whole queue; an empty queue gives "".
  unsigned long codigo = ERR_peek_last_error();
  ERR_clear_error();
  if (codigo == 0) return "";
  char texto[256];
  ERR_error_string_n(codigo, texto, sizeof texto);
  return texto;
}

std::string SerieDoCertificado(X509* cert) {
  // The serial goes through a BIGNUM printed in hex and is then normalized like the serial sought,
  // so the two compare as plain text.
  BnPtr numero(ASN1_INTEGER_to_BN(X509_get0_serialNumber(cert), nullptr));
  if (!numero) return "";
  char* hex = BN_bn2hex(numero.get());
  std::string serie = hex ? hex : "";
  OPENSSL_free(hex);
  return NumeroSerieNormalizado(serie);
}

std::string TitularDoCertificado(X509* cert) {
  X509_NAME* nome = X509_get_subject_name(cert);
  // Takes the subject's first common name, converted to UTF-8; a subject without one gives an
  // empty holder.
  int indice = X509_NAME_get_index_by_NID(nome, NID_commonName, -1);
  if (indice < 0) return "";
  unsigned char* utf8 = nullptr;
  int tamanho =
      ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(nome, indice)));
  if (tamanho < 0) return "";
  std::string titular(reinterpret_cast<char*>(utf8), static_cast<std::size_t>(tamanho));
  OPENSSL_free(utf8);
  return titular;
}

std::string ValidadeDoCertificado(X509* cert) {
  std::tm fim{};
  if (ASN1_TIME_to_tm(X509_get0_notAfter(cert), &fim) != 1) return "";
  char texto[64];
  // The expiry is written as day/month/year hour:minute:second, with tm_mon and tm_year shifted to
  // the calendar month and the four-digit year.
  std::snprintf(texto, sizeof texto, "%02d/%02d/%04d %02d:%02d:%02d", fim.tm_mday, fim.tm_mon + 1,
                fim.tm_year + 1900, fim.tm_hour, fim.tm_min, fim.tm_sec);
  return texto;
}

// An empty password may have been taken as no password at all when the file was made.
bool SenhaConfere(PKCS12* p12, const std::string& FSenha) {
  if (PKCS12_verify_mac(p12, FSenha.c_str(), static_cast<int>(FSenha.size())) == 1) return true;
  // An empty password is tried first as zero bytes and then as a null password, since either form
  // may have produced the MAC.
  return FSenha.empty() && PKCS12_verify_mac(p12, nullptr, 0) == 1;
}

bool ExtensaoPKCS12(const fs::path& arquivo) {
  const std::string extensao = UpperCase(arquivo.extension().string());
  return extensao == ".PFX" || extensao == ".P12";
}

// The folder's PKCS#12 files in name order, so that the choice does not depend on the
// order the file system lists them.
std::vector<std::string> ArquivosPKCS12(const std::string& FPasta) {
  std::vector<std::string> arquivos;
  for (const fs::directory_entry& entrada : fs::directory_iterator(FPasta))
    if (ExtensaoPKCS12(entrada.path())) arquivos.push_back(entrada.path().string());
  std::sort(arquivos.begin(), arquivos.end());
  return arquivos;
}

}  // namespace

std::string NumeroSerieNormalizado(const std::string& FNumeroSerie) {
  // Upper-cases the text, drops a leading "0X", drops spaces and colons, then strips leading
  // zeros: " 0x00:1a:2B " gives "1A2B", and all zeros gives "0". Any other character, or no digit
  // at all, gives "", which the search treats as an invalid serial.
  std::string texto = UpperCase(Trim(FNumeroSerie));
  if (StartsWith(texto, "0X")) texto.erase(0, 2);
  std::string digitos;
  for (char c : texto) {
    if (std::isxdigit(static_cast<unsigned char>(c))) {
      digitos += c;
    } else if (c != ' ' && c != ':') {
      return "";
    }
  }
  const std::size_t primeiro = digitos.find_first_not_of('0');
  if (primeiro == std::string::npos) return digitos.empty() ? "" : "0";
  return digitos.substr(primeiro);
}

bool LeCertificadoPKCS12(const std::string& FDados, const std::string& FSenha,
                         CertificadoNFe& FCertificado, std::string& FRecusa) {
  CarregaAlgoritmosAntigos();
  ERR_clear_error();
  // The BIO reads FDados' bytes in place, so FDados must outlive it; the size is narrowed to int.
  BioPtr bio(BIO_new_mem_buf(FDados.data(), static_cast<int>(FDados.size())));
  if (!bio) throw std::bad_alloc();
  Pkcs12Ptr p12(d2i_PKCS12_bio(bio.get(), nullptr));
  if (!p12) {
    UltimoErroOpenSSL();
    FRecusa = "o conteúdo não é um arquivo PKCS#12";
    return false;
  }
  // The password is checked against the MAC before parsing, so a wrong password gets its own
  // message; a file without a MAC goes straight to parsing.
  if (PKCS12_mac_present(p12.get()) && !SenhaConfere(p12.get(), FSenha)) {
    UltimoErroOpenSSL();
    FRecusa = "senha do certificado incorreta";
    return false;
  }
  EVP_PKEY* chave = nullptr;
  X509* cert = nullptr;
  STACK_OF(X509)* cadeia = nullptr;
  if (PKCS12_parse(p12.get(), FSenha.c_str(), &chave, &cert, &cadeia) != 1) {
    FRecusa = "não foi possível ler o certificado (" + UltimoErroOpenSSL() + ")";
    return false;
  }
  PKeyPtr chaveDona(chave);
  X509Ptr certDono(cert);
  // The chain's extra certificates are not kept and are freed at once.
  LiberaCadeia(cadeia);
  // The key and the certificate are already owned at this point, so whichever one is present is
  // freed when the other is missing.
  if (!cert || !chave) {
    FRecusa = "o arquivo não traz um certificado com sua chave privada";
    return false;
  }
  // The raw file and the password are kept alongside the parsed fields; Vencido is true once the
  // expiry lies before the current time.
  FCertificado.DadosPFX = FDados;
  FCertificado.Senha = FSenha;
  FCertificado.NumeroSerie = SerieDoCertificado(cert);
  FCertificado.Titular = TitularDoCertificado(cert);
  FCertificado.ValidoAte = ValidadeDoCertificado(cert);
  FCertificado.Vencido = X509_cmp_current_time(X509_get0_notAfter(cert)) < 0;
  FCertificado.Carregado = true;
  return true;
}

bool ProcuraCertificadoInstalado(const std::string& FPasta, const std::string& FNumeroSerie,
                                 const std::string& FSenha, const Trace& trace,
                                 CertificadoNFe& FCertificado) {
  // An unreadable serial is refused before any file is touched.
  const std::string procurado = NumeroSerieNormalizado(FNumeroSerie);
  if (procurado.empty()) {
    trace.Note("Número de série do certificado inválido = " + FNumeroSerie);
    return false;
  }
  std::error_code erro;
  // The error_code form makes a missing folder return false rather than throw.
  if (!fs::is_directory(FPasta, erro)) {
    trace.Note("Pasta de certificados não encontrada = " + FPasta);
    return false;
  }
  for (const std::string& arquivo : ArquivosPKCS12(FPasta)) {
    std::string dados, recusa;
    // The guard is declared right after dados, so it ends together with it on every way out of the
    // iteration, continue included.
    const WipeOnExit apagaDados(dados);
    if (!LeArquivoComum(arquivo, kTamanhoMaximoPKCS12, "certificado", dados, recusa)) {
      trace.Note("Arquivo de certificado ignorado (" + arquivo + "): " + recusa);
      continue;
    }
    CertificadoNFe lido;
    // Tipo is carried over from the caller's certificate, since the reader fills in only the other
    // fields.
    lido.Tipo = FCertificado.Tipo;
    if (!LeCertificadoPKCS12(dados, FSenha, lido, recusa)) {
      trace.Note("Arquivo de certificado ignorado (" + arquivo + "): " + recusa);
      continue;
    }
    // A file that reads well but holds another serial is skipped without a note. The first match
    // in name order wins, and later files are not read.
    if (lido.NumeroSerie != procurado) continue;
    lido.ArquivoPFX = arquivo;
    // FCertificado is replaced only on a match; when false is returned it keeps what it had.
    FCertificado = std::move(lido);
    return true;
  }
  trace.Note("Certificado de número de série " + procurado + " não encontrado em " + FPasta);
  return false;
}

}  // namespace velkor
