// The e-mail module against a real SMTP server on 127.0.0.1 (aiosmtpd), with the messages
// it received read back by Python's e-mail parser, on a demo installation (company 1:
// trade name "Loja Central", legal name "LOJA CENTRAL DEMONSTRAÇÃO LTDA").

#include "messaging/email.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/log.h"
#include "common/utf8.h"
#include "session/empresa.h"
#include "session/parametro.h"
#include "session/session.h"
#include "support/contagens.h"
#include "support/smtp_server.h"
#include "support/test_installation.h"

namespace velkor {
namespace {

using nlohmann::json;
using testing::Ocorrencias;
using testing::ReadFileBytes;
using testing::SmtpServer;
using testing::TempDir;
using testing::TestInstallation;
using testing::WriteFileBytes;

constexpr const char* kRemetente = "contato@lojacentral.example.com";

// The day's log is kept in Windows-1252. It is converted so that accented UTF-8 expectations can
// be found in it.
std::string LogDoDia() { return Windows1252ToUtf8(ReadFileBytes(CaminhoLog(Now()))); }

// Returns the log's length at this moment. A test then reads only what came after, with substr on
// this mark.
std::size_t MarcaLog() {
  AdicionaLog("");  // makes sure the day's file exists
  return LogDoDia().size();
}

std::string Repete(const std::string& texto, std::size_t vezes) {
  std::string r;
  for (std::size_t i = 0; i < vezes; ++i) r += texto;
  return r;
}

// Cuts by code points rather than bytes. Decoding first keeps multi-byte characters such as the
// emoji whole, matching the module's limits, which are counted in characters.
std::string Primeiros(const std::string& texto, std::size_t caracteres) {
  return Utf8Encode(Utf8Decode(texto).substr(0, caracteres));
}

// Decoded value of the first header of that name, or "<ausente>".
std::string Cabecalho(const json& msg, const std::string& nome) {
  // Walks the parser's header list in order, so a repeated header yields its first value. Names
  // are compared without case.
  for (const auto& h : msg["headers"])
    if (SameTextIgnoringCase(h["name"].get<std::string>(), nome)) return h["decoded"];
  return "<ausente>";
}

// The same search, but it returns the header as it travelled, before decoding, so its encoded form
// can be inspected.
std::string CabecalhoBruto(const json& msg, const std::string& nome) {
  for (const auto& h : msg["headers"])
    if (SameTextIgnoringCase(h["name"].get<std::string>(), nome)) return h["raw"];
  return "<ausente>";
}

// Lower-cased names let the tests count "bcc", "x-injetado" or "subject" however the message
// spells them.
std::vector<std::string> NomesCabecalhos(const json& msg) {
  std::vector<std::string> nomes;
  for (const auto& h : msg["headers"]) nomes.push_back(LowerCase(h["name"].get<std::string>()));
  return nomes;
}

// Any byte above 0x7E fails, so a raw header that carries unencoded UTF-8 is caught.
bool SoAscii(const std::string& texto) {
  for (unsigned char c : texto)
    if (c > 0x7E) return false;
  return true;
}

using Enderecos = std::vector<std::vector<std::string>>;  // [display name, address]

// Each test gets its own demo installation and scratch folder. Attachments to send are written
// into extract_, and the parser extracts received parts there too.
class EmailTest : public ::testing::Test {
 protected:
  EmailTest() : install_(true) {}

  // Every TDataEmail here works on this session, so a session that fails to start stops the test
  // before any message is composed.
  void SetUp() override { ASSERT_TRUE(Sessao().SessionStart()); }

  TDataSession& Sessao() { return install_.Session(); }

  // CONFIG_MAIL row 1 pointing at the server.
  void ContaSmtp(int porta, const std::string& usuario, const std::string& senha, bool ssl = false,
                 bool tls = false) {
    // Rewrites the one account row the module reads, pointing it at this test's server port. The
    // TLS test pairs SET_SSL with implicit TLS and SET_TLS with STARTTLS.
    install_.Dados().Execute(
        "UPDATE CONFIG_MAIL SET HOST = '127.0.0.1', PORT = ?, USERNAME = ?, FPASSWORD = ?, "
        "FROMMAIL = ?, SET_SSL = ?, SET_TLS = ? WHERE ID_CONFIGMAIL = 1",
        {porta, usuario, senha, kRemetente, ssl ? 1 : 0, tls ? 1 : 0});
  }
  void ContaSmtp(const SmtpServer& server, const std::string& usuario, const std::string& senha,
                 bool ssl = false, bool tls = false) {
    ContaSmtp(server.Port(), usuario, senha, ssl, tls);
  }
  void ContaSmtp(const SmtpServer& server) {
    ContaSmtp(server, SmtpServer::kUsuario, SmtpServer::kSenha);
  }

  // Config.ini INSTALACAO: the server's certificate as CA file, and more keys.
  void Instalacao(const SmtpServer& server, const std::string& mais = "") {
    // The server's own certificate is given as CA file, so that certificate verification can
    // succeed against it.
    install_.WriteConfigIni("[INSTALACAO]\r\nEmailCertificadoCA=" + server.Certificado() + "\r\n" + mais);
  }

  json Analisa(const SmtpServer::Recebida& recebida) {
    return testing::AnalisaMensagem(recebida.path, extract_.Path());
  }

  // The one message the server received, parsed.
  json UnicaMensagem(const SmtpServer& server) {
    // Expects exactly one message, parsed with no defects. When none arrived, it returns an empty
    // object, so the caller's checks fail instead of indexing an empty list.
    auto mensagens = server.Mensagens();
    EXPECT_EQ(mensagens.size(), 1u);
    if (mensagens.empty()) return json::object();
    json msg = Analisa(mensagens[0]);
    EXPECT_TRUE(msg["defects"].empty()) << msg["defects"].dump();
    return msg;
  }

  // Options for a server that demands AUTH. It can also use STARTTLS or implicit TLS.
  static SmtpServer::Opcoes ComAuth(SmtpServer::Tls tls = SmtpServer::Tls::Nenhum) {
    SmtpServer::Opcoes opcoes;
    opcoes.tls = tls;
    opcoes.auth = true;
    return opcoes;
  }

  // Number of rows in EMAIL. It tells a stored message apart from one that was only sent.
  std::int64_t LinhasEmail() { return install_.Dados().Select("SELECT COUNT(*) FROM EMAIL").Field(0).AsInteger(); }

  TestInstallation install_;
  TempDir extract_;
};

// Stops the test when the local SMTP server could not start, and reports its error.
#define REQUIRE_SERVER(server) ASSERT_TRUE((server).Available()) << (server).Error()

// ---- What a service composes ---------------------------------------------------------------

TEST_F(EmailTest, ServiceMessageReachesToCcAndBccWithItsAttachmentAndLeavesNoRow) {
  SmtpServer server(ComAuth());
  REQUIRE_SERVER(server);
  ContaSmtp(server);
  std::string anexo = extract_ / "backup-20250705.zip";
  // Three megabytes of bytes from a fixed seed. The attachment is the same on every run, and any
  // damage in encoding or transfer shows in the byte-for-byte comparison below.
  std::string bytes(3 * 1024 * 1024, '\0');
  std::mt19937 gerador(7);
  for (char& b : bytes) b = static_cast<char>(gerador());
  WriteFileBytes(anexo, bytes);

  // The mark is taken before composing, so the log checks cover only this message.
  std::size_t marca = MarcaLog();
  TDataEmail email(Sessao());
  email.NovoEmail();
  // The first AdicionaEndereco fills PARA. The next ones go to CC, joined by CR LF, as the checks
  // below show.
  email.AdicionaEndereco("destino@cliente.example.com");
  email.AdicionaEndereco("copia1@cliente.example.com");
  email.AdicionaEndereco("copia2@cliente.example.com");
  email.RegistraEndCopiaOculta("oculta@contador.example.com");
  email.RegistraAssunto("Backup diário");
  email.RegistraTexto("<p>Primeira parte.", true);
  email.RegistraTexto(" Segunda parte.</p>", true);
  email.RegistraAnexo("backup-20250705.zip", anexo);
  // A path that does not exist is logged and left out. The message is still sent with the other
  // attachment.
  email.RegistraAnexo("sumiu.zip", extract_ / "nao-existe.zip");

  EXPECT_EQ(email.Email().PARA, "destino@cliente.example.com");
  EXPECT_EQ(email.Email().CC, "copia1@cliente.example.com\r\ncopia2@cliente.example.com");
  EXPECT_EQ(email.Email().TEXTO, "<p>Primeira parte. Segunda parte.</p>");
  ASSERT_EQ(email.Anexos().size(), 1u) << "the missing file is left out";
  // Before any storing, the attachment carries the provisional number 1, and ENDERECO holds the
  // folder of its file.
  EXPECT_EQ(email.Anexos()[0].ID_EMAIL, 1);
  EXPECT_EQ(email.Anexos()[0].ENDERECO, extract_.Path());

  ASSERT_TRUE(email.EnviaEmail());
  std::string log = LogDoDia().substr(marca);

  auto recebidas = server.Mensagens();
  ASSERT_EQ(recebidas.size(), 1u);
  EXPECT_EQ(recebidas[0].mailFrom, kRemetente);
  // The hidden-copy address appears only as an envelope recipient. Its absence from the message
  // itself is checked below.
  EXPECT_EQ(recebidas[0].rcptTos,
            (std::vector<std::string>{"destino@cliente.example.com", "copia1@cliente.example.com",
                                      "copia2@cliente.example.com", "oculta@contador.example.com"}));
  EXPECT_TRUE(recebidas[0].authenticated);
  EXPECT_FALSE(recebidas[0].tls);

  json msg = UnicaMensagem(server);
  EXPECT_EQ(msg["from"], (Enderecos{{"Loja Central", kRemetente}}));
  EXPECT_EQ(msg["to"], (Enderecos{{"", "destino@cliente.example.com"}}));
  EXPECT_EQ(msg["cc"], (Enderecos{{"", "copia1@cliente.example.com"}, {"", "copia2@cliente.example.com"}}));
  auto nomes = NomesCabecalhos(msg);
  EXPECT_EQ(std::count(nomes.begin(), nomes.end(), "bcc"), 0);
  // Searching the raw file, not just the parsed headers, would find the hidden address in any
  // header or in the body.
  EXPECT_EQ(ReadFileBytes(recebidas[0].path).find("oculta@"), std::string::npos);
  EXPECT_EQ(Cabecalho(msg, "Subject"), "Backup diário");
  EXPECT_NE(Cabecalho(msg, "Date"), "<ausente>");
  EXPECT_NE(Cabecalho(msg, "Message-ID").find("@lojacentral.example.com>"), std::string::npos);

  ASSERT_EQ(msg["parts"].size(), 2u);
  const json& corpo = msg["parts"][0];
  EXPECT_EQ(corpo["content_type"], "text/html") << "EmailIsHTML is on by default";
  EXPECT_EQ(corpo["charset"], "utf-8");
  EXPECT_EQ(corpo["text"], "<p>Primeira parte. Segunda parte.</p>");
  const json& parte = msg["parts"][1];
  EXPECT_EQ(parte["disposition"], "attachment");
  EXPECT_EQ(parte["filename"], "backup-20250705.zip");
  EXPECT_EQ(parte["content_type"], "application/zip");
  EXPECT_EQ(parte["transfer_encoding"], "base64");
  EXPECT_TRUE(ReadFileBytes(parte["extracted"]) == bytes) << "the attachment arrives byte for byte";

  // Sending without GravaDadosEmail never inserts a row into EMAIL.
  EXPECT_EQ(LinhasEmail(), 0) << "a message composed by a service is not stored";
  EXPECT_NE(log.find("-Arquivo para anexo não encontrado;"), std::string::npos);
  EXPECT_NE(log.find("-Adicionado endereço para envio: destino@cliente.example.com;"), std::string::npos);
  EXPECT_NE(log.find("Adicionado* endereço para envio de cópia: copia2@cliente.example.com"), std::string::npos);
  EXPECT_NE(log.find("Adicionado* endereço para envio de cópia oculta: oculta@contador.example.com"), std::string::npos);
  EXPECT_NE(log.find("-Anexo: " + anexo + ";"), std::string::npos);
  // The password line is written masked. The next check makes sure the real password appears
  // nowhere in the new log text.
  EXPECT_NE(log.find("-Senha = ***;"), std::string::npos);
  EXPECT_EQ(log.find(SmtpServer::kSenha), std::string::npos) << "the password never reaches the log";
}

TEST_F(EmailTest, CutsAtColumnLengthsAndEncodesNonAsciiNamesAndSubject) {
  SmtpServer server;
  REQUIRE_SERVER(server);
  ContaSmtp(server);
  // With the trade name cleared, the From name falls back to the legal name, formatted as expected
  // below. DadosEmpresa reloads the company so the change is seen.
  install_.Dados().Execute("UPDATE PESSOAS SET XFANT = NULL WHERE ID_PESSOA = 1");
  ASSERT_TRUE(Sessao().Empresa().DadosEmpresa(1));
  // The parameter is turned off, so the body goes out as text/plain.
  ASSERT_TRUE(Sessao().Parametros().GravaParametro("EmailIsHTML", false));
  std::string anexo = extract_ / "relatorio.pdf";
  WriteFileBytes(anexo, "%PDF-1.4 conteúdo");

  // Both texts run past the 128 and 2048 characters the module keeps. Because of the accents and
  // the emoji, a cut made by byte count would differ from one made by character count.
  std::string assunto = Repete("Relatório de março — ação nº 1 😀 ", 8);  // 272 characters
  std::string texto = Repete("Linha com acentuação: çãõé.\r\n", 110);       // 3190 characters
  TDataEmail email(Sessao());
  email.NovoEmail();
  email.RegistraEndereco("destino@cliente.example.com");
  email.RegistraAssunto(assunto);
  email.RegistraTexto(texto);
  email.RegistraAnexo("Relatório de março", anexo);
  // These limits are counted in code points, not bytes.
  EXPECT_EQ(Utf8Length(email.Email().ASSUNTO), 128u);
  EXPECT_EQ(Utf8Length(email.Email().TEXTO), 2048u);
  ASSERT_TRUE(email.EnviaEmail());

  json msg = UnicaMensagem(server);
  EXPECT_EQ(Cabecalho(msg, "Subject"), Primeiros(assunto, 128));
  // A raw Subject and From made only of ASCII show that the accented text went out encoded rather
  // than as raw bytes.
  EXPECT_TRUE(SoAscii(CabecalhoBruto(msg, "Subject"))) << CabecalhoBruto(msg, "Subject");
  EXPECT_TRUE(SoAscii(CabecalhoBruto(msg, "From"))) << CabecalhoBruto(msg, "From");
  EXPECT_EQ(msg["from"], (Enderecos{{"Loja Central Demonstração Ltda", kRemetente}}))
      << "without a trade name, the formatted legal name";
  ASSERT_EQ(msg["parts"].size(), 2u);
  EXPECT_EQ(msg["parts"][0]["content_type"], "text/plain") << "EmailIsHTML off";
  std::string esperado = Primeiros(texto, 2048);
  std::string recebido = msg["parts"][0]["text"];
  // The parser gives the body's CR LF line ends as LF.
  std::string semCR;
  // The CR of each line end is removed so the expected text can be compared with the parser's
  // LF-only body.
  for (char c : esperado)
    if (c != '\r') semCR += c;
  EXPECT_EQ(recebido, semCR);
  EXPECT_EQ(msg["parts"][1]["filename"], "Relatório de março.pdf")
      << "the description with the file's extension, RFC 2231 encoded";
  EXPECT_EQ(msg["parts"][1]["content_type"], "application/pdf");
}

// ---- Header injection ---------------------------------------------------------------------

TEST_F(EmailTest, LineBreaksInSubjectAndSenderNameDoNotMakeHeaders) {
  SmtpServer server;
  REQUIRE_SERVER(server);
  ContaSmtp(server);
  // A CR LF inside the trade name checks the From display name against line breaks, alongside the
  // subject cases.
  install_.Dados().Execute("UPDATE PESSOAS SET XFANT = ? WHERE ID_PESSOA = 1",
                           {std::string("Loja\r\nBcc: intruso2@example.com")});
  ASSERT_TRUE(Sessao().Empresa().DadosEmpresa(1));
  struct Caso {
    std::string assunto, decodificado;
  } casos[] = {
      {"Aviso\r\nBcc: intruso@example.com", "Aviso Bcc: intruso@example.com"},
      {"Olá\nX-Injetado: 1\n\ncorpo falso", "Olá X-Injetado: 1  corpo falso"},
      {"Teste\rSubject: outro", "Teste Subject: outro"},
  };
  for (const auto& caso : casos) {
    TDataEmail email(Sessao());
    email.NovoEmail();
    email.RegistraEndereco("destino@cliente.example.com");
    email.RegistraAssunto(caso.assunto);
    email.RegistraTexto("corpo");
    // All three messages go to the same server. They are read back in sending order, which the
    // index below relies on.
    ASSERT_TRUE(email.EnviaEmail());
  }
  auto recebidas = server.Mensagens();
  ASSERT_EQ(recebidas.size(), std::size(casos));
  for (std::size_t i = 0; i < recebidas.size(); ++i) {
    SCOPED_TRACE(casos[i].assunto);
    EXPECT_EQ(recebidas[i].rcptTos, std::vector<std::string>{"destino@cliente.example.com"});
    json msg = Analisa(recebidas[i]);
    EXPECT_TRUE(msg["defects"].empty()) << msg["defects"].dump();
    // Each line-break character becomes one space. For example, "Aviso\r\nBcc" gives "Aviso Bcc",
    // and the "\n\n" in the second case gives two spaces.
    EXPECT_EQ(Cabecalho(msg, "Subject"), casos[i].decodificado);
    // The same display name is expected in every message because it comes from the company record
    // loaded once above.
    EXPECT_EQ(msg["from"], (Enderecos{{"Loja bcc: Intruso2@example.com", kRemetente}}));
    auto nomes = NomesCabecalhos(msg);
    for (const char* intruso : {"bcc", "x-injetado"})
      EXPECT_EQ(std::count(nomes.begin(), nomes.end(), intruso), 0) << intruso;
    // Exactly one Subject header means no line break opened a new header.
    EXPECT_EQ(std::count(nomes.begin(), nomes.end(), "subject"), 1);
    ASSERT_EQ(msg["parts"].size(), 1u);
    EXPECT_EQ(msg["parts"][0]["text"], "corpo");
  }
}

TEST_F(EmailTest, AddressesWithLineBreaksOrWithoutProperFormAreRefusedBeforeConnecting) {
  SmtpServer server;
  REQUIRE_SERVER(server);
  ContaSmtp(server);
  struct Caso {
    const char* campo;
    std::string endereco;
  } casos[] = {
      {"PARA", "destino@cliente.example.com\r\nBcc: intruso@example.com"},
      {"PARA", "destino@cliente.example.com>\r\nRCPT TO:<intruso@example.com"},
      {"PARA", "Destino <destino@cliente.example.com>"},
      {"PARA", "sem-arroba.example.com"},
      {"PARA", "destino@cliente"},
      {"CC", "copia@cliente.example.com, intruso@example.com"},
      {"CC", "cópia@cliente.example.com"},
      {"CCO", "oculta@example.com\r\nBcc: intruso@example.com"},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.endereco);
    std::size_t marca = MarcaLog();
    TDataEmail email(Sessao());
    email.NovoEmail();
    // Only the field under test gets the bad value. PARA otherwise holds a valid address, so the
    // refusal can be laid on that field.
    email.RegistraEndereco(std::string(caso.campo) == "PARA" ? caso.endereco : "destino@cliente.example.com");
    if (std::string(caso.campo) == "CC") email.RegistraEndCopia(caso.endereco);
    if (std::string(caso.campo) == "CCO") email.RegistraEndCopiaOculta(caso.endereco);
    email.RegistraAssunto("Assunto");
    // The refusal raises SmtpError rather than returning false.
    EXPECT_THROW(static_cast<void>(email.EnviaEmail()), SmtpError);
    std::string log = LogDoDia().substr(marca);
    EXPECT_NE(log.find("-Erro = Endereço de email inválido"), std::string::npos) << log;
    // An invalid address is not retried, so no attempt lines appear in the log.
    EXPECT_EQ(Ocorrencias(log, "Tentativa "), 0u) << "nothing to try again";
  }
  // EHLO is counted over all cases together, so none of them reached the server.
  EXPECT_EQ(server.ContaEventos("EHLO"), 0u) << "no connection was made";
  EXPECT_TRUE(server.Mensagens().empty());
}

// ---- SMTP failures ------------------------------------------------------------------------

TEST_F(EmailTest, RefusedLoginRecipientAndConnectionRaiseWithTheServersAnswerAfterThreeAttempts) {
  SmtpServer::Opcoes recusa;
  recusa.recusa = "recusado";
  SmtpServer comAuth(ComAuth()), recusando(recusa);
  REQUIRE_SERVER(comAuth);
  REQUIRE_SERVER(recusando);
  int portaFechada = 0;
  {
    // Its port is read and the server is dropped at the end of this block, so the connection case
    // targets a port whose server has stopped.
    SmtpServer temporario;
    REQUIRE_SERVER(temporario);
    portaFechada = temporario.Port();
  }
  struct Caso {
    const char* nome;
    int porta;
    std::string senha, para;
    std::vector<std::string> noErro;
    const SmtpServer* servidor;
    const char* evento;
  } casos[] = {
      {"login", comAuth.Port(), "senha-errada", "destino@cliente.example.com",
       {"535", "Authentication credentials invalid"}, &comAuth, "AUTH-FAILED"},
      {"destinatário", recusando.Port(), "qualquer", "recusado@cliente.example.com",
       {"550", "Recipient address rejected"}, &recusando, "RCPT-REFUSED"},
      {"conexão", portaFechada, "qualquer", "destino@cliente.example.com", {"onnect"}, nullptr, nullptr},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nome);
    // Only the port and password change between cases. The rest of the account row stays the same.
    ContaSmtp(caso.porta, SmtpServer::kUsuario, caso.senha);
    std::size_t marca = MarcaLog();
    TDataEmail email(Sessao());
    email.NovoEmail();
    email.RegistraEndereco(caso.para);
    email.RegistraAssunto("Assunto");
    try {
      static_cast<void>(email.EnviaEmail());  // raises
      ADD_FAILURE() << "no error";
    } catch (const SmtpError& erro) {
      // Each expected fragment must appear in the exception text. "onnect" matches both "Connect"
      // and "connect".
      for (const auto& trecho : caso.noErro) EXPECT_NE(std::string(erro.what()).find(trecho), std::string::npos) << erro.what();
    }
    std::string log = LogDoDia().substr(marca);
    // Every failure is tried three times, and each try is logged.
    EXPECT_EQ(Ocorrencias(log, "-Tentativa "), 3u) << log;
    EXPECT_NE(log.find("-Tentativa 3 de 3 sem sucesso: "), std::string::npos);
    // After the last failed attempt, the step that records the send is never reached.
    EXPECT_EQ(log.find("-Executa: Registro do envio;"), std::string::npos);
    EXPECT_EQ(log.find(caso.senha), std::string::npos) << "the password never reaches the log";
    if (caso.servidor) {
      // Three events on the server show that each attempt got as far as login or RCPT.
      EXPECT_EQ(caso.servidor->ContaEventos(caso.evento), 3u);
      EXPECT_TRUE(caso.servidor->Mensagens().empty());
    }
  }
}

// ---- TLS and accounts ---------------------------------------------------------------------

TEST_F(EmailTest, StartTlsAndImplicitTlsWithAuthenticationAndCertificateVerification) {
  SmtpServer starttls(ComAuth(SmtpServer::Tls::StartTls)), implicito(ComAuth(SmtpServer::Tls::Implicito));
  REQUIRE_SERVER(starttls);
  REQUIRE_SERVER(implicito);
  struct Caso {
    const char* nome;
    const SmtpServer* servidor;
    bool ssl, tls;
    std::string ini;  // INSTALACAO keys
    bool entrega;
  } casos[] = {
      {"STARTTLS, CA file", &starttls, false, true, "EmailCertificadoCA=" + starttls.Certificado(), true},
      {"implicit TLS, CA file", &implicito, true, false, "EmailCertificadoCA=" + implicito.Certificado(), true},
      {"STARTTLS, system CA store", &starttls, false, true, "", false},
      {"implicit TLS, system CA store", &implicito, true, false, "", false},
      {"STARTTLS, verification off", &starttls, false, true, "EmailVerificaCertificado=0", true},
      {"no TLS asked, server requires it", &starttls, false, false, "EmailCertificadoCA=" + starttls.Certificado(), false},
  };
  // With the server's certificate as CA file, both TLS modes deliver, and STARTTLS also delivers
  // with verification off. Without that CA file, or without asking for TLS from a server that
  // requires it, sending raises and nothing arrives.
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nome);
    ContaSmtp(*caso.servidor, SmtpServer::kUsuario, SmtpServer::kSenha, caso.ssl, caso.tls);
    // The INSTALACAO keys are written again for each case, so each case runs with only its own CA
    // or verification setting.
    install_.WriteConfigIni("[INSTALACAO]\r\n" + caso.ini + "\r\n");
    // The count is taken beforehand because several cases share one server and its earlier
    // messages stay.
    std::size_t antes = caso.servidor->Mensagens().size();
    TDataEmail email(Sessao());
    email.NovoEmail();
    email.RegistraEndereco("destino@cliente.example.com");
    email.RegistraAssunto(caso.nome);
    if (caso.entrega) {
      ASSERT_TRUE(email.EnviaEmail());
      auto recebidas = caso.servidor->Mensagens();
      ASSERT_EQ(recebidas.size(), antes + 1);
      EXPECT_TRUE(recebidas.back().tls);
      EXPECT_TRUE(recebidas.back().authenticated);
    } else {
      EXPECT_THROW(static_cast<void>(email.EnviaEmail()), SmtpError);
      EXPECT_EQ(caso.servidor->Mensagens().size(), antes);
    }
  }
}

TEST_F(EmailTest, BlankPasswordUsesTheConfiguredFallbackAccountOrFails) {
  SmtpServer servidor(ComAuth(SmtpServer::Tls::StartTls));
  REQUIRE_SERVER(servidor);
  ContaSmtp(servidor, "usuario@lojacentral.example.com", "");

  // No fallback account configured: the client cannot be configured.
  Instalacao(servidor);
  std::size_t marca = MarcaLog();
  {
    TDataEmail email(Sessao());
    email.NovoEmail();
    email.RegistraEndereco("destino@cliente.example.com");
    // With a blank password and no fallback account, EnviaEmail returns false instead of raising.
    EXPECT_FALSE(email.EnviaEmail());
    EXPECT_TRUE(email.ConfiguraEmail(false)) << "without the fallback the row's values are taken";
    EXPECT_EQ(email.Cliente().Config.Usuario, "usuario@lojacentral.example.com");
  }
  EXPECT_NE(LogDoDia().substr(marca).find(
                "-Não foi possível configurar o componente de envio. Verifique suas configurações de email;"),
            std::string::npos);
  EXPECT_TRUE(servidor.Mensagens().empty());

  // With the fallback account (STARTTLS on a port other than 465).
  Instalacao(servidor, "EmailPadraoHost=127.0.0.1\r\nEmailPadraoPorta=" + std::to_string(servidor.Port()) +
                           "\r\nEmailPadraoUsuario=" + SmtpServer::kUsuario + "\r\nEmailPadraoSenha=" +
                           SmtpServer::kSenha + "\r\nEmailPadraoRemetente=nao-responda@velkor.example.com\r\n");
  // A new mark, so the password check below covers only the send made through the fallback
  // account.
  marca = MarcaLog();
  TDataEmail email(Sessao());
  email.NovoEmail();
  email.RegistraEndereco("destino@cliente.example.com");
  email.RegistraAssunto("Pela conta padrão");
  ASSERT_TRUE(email.EnviaEmail());
  auto recebidas = servidor.Mensagens();
  ASSERT_EQ(recebidas.size(), 1u);
  // The fallback sender replaces the row's FROMMAIL in MAIL FROM and in the From address, while
  // the display name stays the company's trade name.
  EXPECT_EQ(recebidas[0].mailFrom, "nao-responda@velkor.example.com");
  EXPECT_TRUE(recebidas[0].tls);
  EXPECT_TRUE(recebidas[0].authenticated);
  json msg = Analisa(recebidas[0]);
  EXPECT_EQ(msg["from"], (Enderecos{{"Loja Central", "nao-responda@velkor.example.com"}}));
  // The fallback password comes from Config.ini, and it too must not reach the log.
  EXPECT_EQ(LogDoDia().substr(marca).find(SmtpServer::kSenha), std::string::npos);
}

// ---- The desktop form's check and storing -------------------------------------------------

TEST_F(EmailTest, DesktopCheckRefusesMissingOrInvalidAddressesAndMissingSubject) {
  std::string anexo = extract_ / "nota.xml";
  WriteFileBytes(anexo, "<nfe/>");
  struct Caso {
    std::string para, cc, cco, assunto;
    bool comAnexo, ok;
    std::string mensagem;
  } casos[] = {
      {"", "", "", "Assunto", false, false, "-Email para envio não informado;"},
      {"destino.example.com", "", "", "Assunto", false, false, "-Email para envio inválido;"},
      {"destino@cliente.example.com", "copia@cliente.example.com\r\nerrado@", "", "Assunto", false, false,
       "-Email para envio de cópia inválido;"},
      {"destino@cliente.example.com", "", "oculta@@example.com", "Assunto", false, false,
       "-Email para envio de cópia oculta inválido;"},
      {"destino@cliente.example.com", "", "", " ", false, false, "-Assunto não informado;"},
      {"destino@cliente.example.com", "copia@cliente.example.com", "", "", true, true, ""},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.mensagem);
    std::size_t marca = MarcaLog();
    TDataEmail email(Sessao());
    email.NovoEmail();
    email.RegistraEndereco(caso.para);
    if (!caso.cc.empty()) email.RegistraEndCopia(caso.cc);
    if (!caso.cco.empty()) email.RegistraEndCopiaOculta(caso.cco);
    email.RegistraAssunto(caso.assunto);
    if (caso.comAnexo) email.RegistraAnexo("Nota fiscal 123.xml", anexo);
    EXPECT_EQ(email.DadosEmailOK(), caso.ok);
    // DATAHORA is filled by the check whether or not the data pass.
    EXPECT_NE(email.Email().DATAHORA, DateTime{});
    if (!caso.ok) {
      EXPECT_NE(LogDoDia().substr(marca).find(caso.mensagem), std::string::npos);
    }
    if (caso.comAnexo) {
      // With an empty subject and an attachment, the attachment's name becomes the subject, which
      // is why the last case passes.
      EXPECT_EQ(email.Email().ASSUNTO, "Nota fiscal 123.xml") << "the attachment's name";
    }
  }
}

TEST_F(EmailTest, DesktopMessageIsStoredWithItsAttachmentsAndMarkedSent) {
  SmtpServer server;
  REQUIRE_SERVER(server);
  ContaSmtp(server);
  std::string a1 = extract_ / "a.txt", a2 = extract_ / "b.txt";
  WriteFileBytes(a1, "um");
  WriteFileBytes(a2, "dois");

  TDataEmail email(Sessao());
  email.NovoEmail();
  email.AdicionaEndereco("destino@cliente.example.com");
  email.AdicionaEndereco("copia@cliente.example.com");
  email.RegistraEndCopiaOculta("oculta@cliente.example.com");
  email.RegistraAssunto("Orçamento");
  email.RegistraTexto("Segue o orçamento.");
  email.RegistraAnexo("Primeiro", a1);
  email.RegistraAnexo("Segundo", a2);
  ASSERT_TRUE(email.DadosEmailOK());
  ASSERT_TRUE(email.GravaDadosEmail());
  std::int32_t id = email.Email().ID_EMAIL;
  ASSERT_GT(id, 0);
  // The generator's current value equals the new ID_EMAIL, so storing took the id from
  // GEN_ID_EMAIL.
  EXPECT_EQ(install_.Dados().Select("SELECT GEN_ID(GEN_ID_EMAIL, 0) FROM RDB$DATABASE").Field(0).AsInteger(), id);
  ASSERT_TRUE(email.EnviaEmail());

  Dataset linha = install_.Dados().Select("SELECT PARA, CC, CCO, ASSUNTO, TEXTO, ENVIADO, DATAHORA FROM EMAIL");
  ASSERT_EQ(linha.RecordCount(), 1u);
  linha.First();
  EXPECT_EQ(linha.FieldByName("PARA").AsString(), "destino@cliente.example.com");
  EXPECT_EQ(linha.FieldByName("CC").AsString(), "copia@cliente.example.com");
  EXPECT_EQ(linha.FieldByName("CCO").AsString(), "oculta@cliente.example.com");
  EXPECT_EQ(linha.FieldByName("ASSUNTO").AsString(), "Orçamento");
  EXPECT_EQ(linha.FieldByName("TEXTO").AsString(), "Segue o orçamento.");
  // Sending a stored message marks its row as sent.
  EXPECT_EQ(linha.FieldByName("ENVIADO").AsInteger(), 1);
  EXPECT_FALSE(linha.FieldByName("DATAHORA").IsNull());
  Dataset anexos = install_.Dados().Select(
      "SELECT ID_EMAIL, NOME, ARQUIVO, ENDERECO FROM EMAIL_ANEXO ORDER BY ID_EMAILANEXO");
  ASSERT_EQ(anexos.RecordCount(), 2u);
  anexos.First();
  // Rows ordered by ID_EMAILANEXO come back in registration order, each tied to the stored id.
  for (const auto& [nome, arquivo] : {std::pair{"Primeiro", a1}, std::pair{"Segundo", a2}}) {
    EXPECT_EQ(anexos.FieldByName("ID_EMAIL").AsInteger(), id);
    EXPECT_EQ(anexos.FieldByName("NOME").AsString(), nome);
    EXPECT_EQ(anexos.FieldByName("ARQUIVO").AsString(), arquivo);
    EXPECT_EQ(anexos.FieldByName("ENDERECO").AsString(), extract_.Path());
    anexos.Next();
  }
  EXPECT_EQ(server.Mensagens().size(), 1u);

  // Storing again changes the row, adds nothing.
  email.RegistraAssunto("Orçamento revisado");
  // A second store updates the existing row under the same id. It inserts neither a new message
  // nor its attachments again.
  ASSERT_TRUE(email.GravaDadosEmail());
  EXPECT_EQ(email.Email().ID_EMAIL, id);
  EXPECT_EQ(LinhasEmail(), 1);
  EXPECT_EQ(install_.Dados().Select("SELECT COUNT(*) FROM EMAIL_ANEXO").Field(0).AsInteger(), 2);
}

TEST_F(EmailTest, StoringThatFailsLeavesNoRowsAndTheMessageUnstored) {
  std::string a1 = extract_ / "a.txt";
  WriteFileBytes(a1, "um");
  TDataEmail email(Sessao());
  email.NovoEmail();
  email.RegistraEndereco("destino@cliente.example.com");
  email.RegistraAssunto("Assunto");
  email.RegistraAnexo("Primeiro", a1);
  email.RegistraAnexo("文件", a1);  // WIN1252 cannot hold it: the database refuses the row
  std::size_t marca = MarcaLog();
  // The failing attachment undoes the whole store: neither table keeps a row and ID_EMAIL stays 0.
  EXPECT_FALSE(email.GravaDadosEmail());
  // The database's refusal is logged after an "-Erro: " prefix.
  EXPECT_NE(LogDoDia().substr(marca).find("-Erro: "), std::string::npos);
  EXPECT_EQ(LinhasEmail(), 0);
  EXPECT_EQ(install_.Dados().Select("SELECT COUNT(*) FROM EMAIL_ANEXO").Field(0).AsInteger(), 0);
  EXPECT_EQ(email.Email().ID_EMAIL, 0);
  EXPECT_EQ(email.Anexos()[0].ID_EMAIL, 1) << "provisional numbers stay";
  EXPECT_EQ(email.Anexos()[1].ID_EMAIL, 2);
}

}  // namespace
}  // namespace velkor
