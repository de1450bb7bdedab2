#pragma once
// Composes one e-mail message at a time and sends it by SMTP with the suite's mail
// configuration (CONFIG_MAIL row 1). The services compose in memory and send; the desktop
// form also checks the message (DadosEmailOK) and stores it in EMAIL and EMAIL_ANEXO
// (GravaDadosEmail) before sending.
//
// When CONFIG_MAIL has no user name or password, the fallback account of Config.ini
// (section INSTALACAO, keys EmailPadraoHost, EmailPadraoPorta, EmailPadraoUsuario,
// EmailPadraoSenha, EmailPadraoRemetente) is used; there is no built-in account, so
// without it the configuration fails. The server's certificate is verified against the
// system's CA store, or against the CA file of INSTALACAO/EmailCertificadoCA;
// INSTALACAO/EmailVerificaCertificado = 0 turns the verification off.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/trace.h"
#include "common/unique_fd.h"
#include "db/dataset.h"
#include "session/padrao.h"
#include "net/smtp_client.h"

namespace velkor {

class Trace;

// One message with the columns of EMAIL; ID_EMAIL is 0 for a message never stored.
struct TEmailMensagem {
  static constexpr std::size_t kTamanhoPara = 128, kTamanhoCC = 512, kTamanhoCCO = 512,
                               kTamanhoAssunto = 128, kTamanhoTexto = 2048;
  std::int32_t ID_EMAIL = 0;
  DateTime DATAHORA{};
  std::string PARA, CC, CCO, ASSUNTO, TEXTO;
  std::int32_t ENVIADO = 0;
};

// One attachment with the columns of EMAIL_ANEXO. While the message is composed, ID_EMAIL
// is the attachment's position (from 1); ID_EMAILANEXO is 0 until the row is stored.
struct TEmailAnexo {
  static constexpr std::size_t kTamanhoNome = 128, kTamanhoArquivo = 512, kTamanhoEndereco = 2048;
  std::int32_t ID_EMAILANEXO = 0;
  std::int32_t ID_EMAIL = 0;
  std::string NOME, ARQUIVO, ENDERECO;
  // The file already opened by whoever attached it, sent instead of what ARQUIVO names.
  std::shared_ptr<const UniqueFd> Descritor;
};

// The account of CONFIG_MAIL row 1 (the row loaded in linha; an empty table gives blank
// settings) with the check of the server's certificate that Config.ini sets; the sender's
// display name and IsHTML are the module's.
SmtpConfig ContaDoConfigMail(const Dataset& linha);
// Whether the account has a user name and a password; one that lacks either gives way to
// the fallback account.
bool ContaCompleta(const SmtpConfig& config);
// Fills the fallback account of Config.ini; false when it is not set (no host, user or
// password), leaving config as it was.
bool ContaPadraoEmail(SmtpConfig& config);

class TDataEmail : public TDataPadrao {
 public:
  explicit TDataEmail(TDataSession& session);

  void NovoEmail();
  void RegistraEndereco(const std::string& FEndereco);
  void RegistraEndCopia(const std::string& FEndereco);
  // Appends a line to CCO (the desktop form edits the blind copies the same way).
  void RegistraEndCopiaOculta(const std::string& FEndereco);
  void AdicionaEndereco(const std::string& FEndereco);
  void RegistraAssunto(const std::string& FAssunto);
  void RegistraTexto(const std::string& FTexto, bool FAdicionar = false);
  void RegistraAnexo(const std::string& FNome, const std::string& FArquivo);
  // The same for a file the caller opened and checked (a path taken from stored data,
  // opened beneath its folders): its content is read from FDescritor when the message is
  // sent, and FArquivo only names it.
  void RegistraAnexo(const std::string& FNome, const std::string& FArquivo, UniqueFd FDescritor);

  bool ConfiguraEmail(bool FPadraoSeEmBranco);
  // False when the client cannot be configured; a failed delivery raises SmtpError, and an
  // address that is not acceptable raises it before anything is sent.
  [[nodiscard]] bool EnviaEmail();
  // Sends the message a queue row asked for: a server that refuses it or cannot be reached
  // is logged on the caller's trace, with "Email não enviado", and is the false that leaves
  // the row to be tried again later.
  [[nodiscard]] bool EnviaEmailOuAdia(Trace& trace);

  bool DadosEmailOK();
  [[nodiscard]] bool GravaDadosEmail();

  const TEmailMensagem& Email() const { return email_; }
  const std::vector<TEmailAnexo>& Anexos() const { return anexos_; }
  // The client with the settings of the last ConfiguraEmail.
  const SmtpClient& Cliente() const { return cliente_; }

 private:
  void AnexaLinha(std::string& campo, std::size_t tamanho, const std::string& FEndereco);
  void AdicionaAnexo(const Trace& trace, const std::string& FNome, const std::string& FArquivo,
                     std::shared_ptr<const UniqueFd> FDescritor);
  SmtpMensagem MontaMensagem(const Trace& trace) const;

  TEmailMensagem email_;
  std::vector<TEmailAnexo> anexos_;
  SmtpClient cliente_;
};

}  // namespace velkor
