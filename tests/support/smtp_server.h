#pragma once
// A real SMTP server of the test's own on 127.0.0.1 (aiosmtpd run by /usr/bin/python3 from
// tests/support/smtp_server.py): plain, with STARTTLS (required) or with implicit TLS on a
// self-signed certificate made with openssl, with or without AUTH for one fixed user.
// Every message it receives is stored as files the test reads. Started in the constructor
// (returns once it accepts connections), stopped in the destructor.

#include <sys/types.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace velkor::testing {

class SmtpServer {
 public:
  enum class Tls { Nenhum, StartTls, Implicito };
  struct Opcoes {
    Tls tls = Tls::Nenhum;
    bool auth = false;
    std::string recusa;  // recipients containing this text are refused (550)
  };
  static constexpr const char* kUsuario = "envio@loja.example.com";
  static constexpr const char* kSenha = "senha-de-teste-9";

  explicit SmtpServer(Opcoes opcoes);
  SmtpServer() : SmtpServer(Opcoes{}) {}
  ~SmtpServer();
  SmtpServer(const SmtpServer&) = delete;
  SmtpServer& operator=(const SmtpServer&) = delete;

  bool Available() const { return pid_ > 0 && port_ > 0; }
  const std::string& Error() const { return error_; }
  int Port() const { return port_; }
  // The server's self-signed certificate: the CA file with which a client verifies it.
  std::string Certificado() const { return dir_.Path() + "cert.pem"; }

  struct Recebida {
    std::string mailFrom;
    std::vector<std::string> rcptTos;
    bool tls = false;
    bool authenticated = false;
    std::string path;  // the message as received (.eml)
  };
  // Messages received so far, in the order they arrived.
  std::vector<Recebida> Mensagens() const;
  // Lines of the event log ("EHLO ...", "AUTH-FAILED ...", "RCPT-REFUSED ...").
  std::vector<std::string> Eventos() const;
  std::size_t ContaEventos(const std::string& prefixo) const;

 private:
  bool CriaCertificado();
  bool Inicia(const Opcoes& opcoes);

  TempDir dir_;
  std::string mailDir_;
  pid_t pid_ = -1;
  int port_ = 0;
  std::string error_;
};

// The stored message read by Python's e-mail parser (tests/support/mail_parse.py): headers
// (name, raw, decoded), from/to/cc as [display name, address], defects and leaf parts;
// the decoded bytes of each attachment are written below extractDir (part "extracted").
nlohmann::json AnalisaMensagem(const std::string& emlPath, const std::string& extractDir);

}  // namespace velkor::testing
