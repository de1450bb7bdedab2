#pragma once
// The SMTP client of the e-mail module: composes one MIME message (UTF-8 subject and body,
// attachments in Base64, Date and Message-ID of our own) and delivers it with libcurl,
// with implicit TLS (smtps) or STARTTLS, authentication and a fixed number of attempts.
//
// Nothing that comes from outside reaches a header unchecked: addresses must be plain
// "local@domain" addresses without line breaks, names and the subject lose their line
// breaks and are written as RFC 2047 encoded-words when they are not plain ASCII.

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/secret.h"
#include "common/unique_fd.h"

namespace velkor {

// A failed delivery: the libcurl error and the last reply of the server, when there was one.
class SmtpError : public std::runtime_error {
 public:
  SmtpError(const std::string& message, std::string serverReply)
      : std::runtime_error(message), serverReply_(std::move(serverReply)) {}
  const std::string& ServerReply() const { return serverReply_; }

 private:
  std::string serverReply_;
};

// Settings of the client; the defaults are its state before any configuration.
struct SmtpConfig {
  std::string Host = "127.0.0.1";
  std::string Porta = "25";
  std::string Usuario;
  std::string Senha;
  std::string Remetente;      // sender address
  std::string NomeRemetente;  // sender display name
  bool SSL = false;           // implicit TLS (smtps://)
  bool TLS = false;           // STARTTLS, required (ignored with implicit TLS)
  bool ConfirmaLeitura = false;
  bool UsaThread = false;     // kept for the record; delivery is always synchronous
  bool IsHTML = false;
  int Tentativas = 3;
  // Verification of the server's certificate: on by default, against the system's CA
  // store or the CA file given.
  bool VerificaCertificado = true;
  std::string CertificadoCA;

  // The password is wiped with each copy of the settings.
  ~SmtpConfig() { WipeSecret(Senha); }
};

struct SmtpAnexo {
  std::string Arquivo;  // full path of the file, read when the message is sent
  std::string Nome;     // name the recipient sees
  // When set, the content is read from this open file (from its start, at each attempt)
  // and Arquivo only names it: the file the caller checked is the file sent.
  std::shared_ptr<const UniqueFd> Descritor;
};

struct SmtpMensagem {
  std::vector<std::string> Para, Cc, Cco;
  std::string Assunto;
  std::string Corpo;
  std::vector<SmtpAnexo> Anexos;
};

class SmtpClient {
 public:
  SmtpConfig Config;

  // Delivers the message; every failure is tried again up to Config.Tentativas times in
  // all, then raises SmtpError (also at once for an address that is not acceptable).
  // onTentativa is told of each failed attempt (number, error text) for the log.
  void Envia(const SmtpMensagem& mensagem,
             const std::function<void(int, const std::string&)>& onTentativa = {}) const;

  // Opens a session with the server as a delivery would (its greeting, EHLO, STARTTLS when
  // required, the check of its certificate) and ends it there: no login, no message. Raises
  // SmtpError saying why when the server does not take it within `limite`.
  void ConfereServidor(std::chrono::milliseconds limite) const;

 private:
  // What every attempt sends besides the parts: checked once, before any connection.
  struct Envelope {
    std::string Url, Remetente;
    std::vector<std::string> Destinatarios, Cabecalhos;
  };
  Envelope Prepara(const SmtpMensagem& mensagem) const;
  // One attempt; raises SmtpError when it fails.
  void Tentativa(const SmtpMensagem& mensagem, const Envelope& envelope) const;
};

// Empty when the text is an acceptable address ("local@domain", ASCII, no blanks, no line
// breaks or other control characters, no characters that end an address in a header);
// otherwise why it is not.
std::string EnderecoEmailInvalido(const std::string& endereco);

// The text for a header: line breaks and other control characters become blanks; plain
// ASCII stays as it is, anything else becomes RFC 2047 encoded-words (UTF-8, Base64),
// folded between words.
std::string CabecalhoCodificado(const std::string& texto);

// "Name <address>", the name quoted or encoded as needed; just the address without a name.
std::string CabecalhoEndereco(const std::string& nome, const std::string& endereco);

// The Date header value for a moment, RFC 5322 ("Tue, 01 Jul 2025 14:03:09 -0300").
std::string DataCabecalho(std::chrono::system_clock::time_point moment);

// A fresh Message-ID value ("<random.time@domain>") for the sender's domain.
std::string NovoMessageId(const std::string& remetente);

// The text with line breaks and other control characters shown as \r, \n, \xNN (for
// log lines about refused values).
std::string TextoVisivel(const std::string& texto);

}  // namespace velkor
