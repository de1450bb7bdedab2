// The WhatsApp message store and dispatcher against a real gateway on 127.0.0.1: recording
// texts and files, sender and recipient numbers, the pending-message run, the number check
// and record-and-send.

#include "messaging/whatsapp.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <thread>

#include <nlohmann/json.hpp>

#include "common/base64.h"
#include "common/log.h"
#include "common/text.h"
#include "common/utf8.h"
#include "data/data_one.h"
#include "session/equipamento.h"
#include "session/parametro.h"
#include "session/session.h"
#include "support/http_server.h"
#include "support/scoped_env.h"
#include "support/test_installation.h"
#include "support/todays_log.h"

namespace velkor {
namespace {

using nlohmann::json;
using testing::HttpTestServer;
using testing::NoLog;
using testing::RequisicaoRecebida;
using testing::RespostaDeTeste;
namespace fs = std::filesystem;

constexpr const char* kAceito = R"({"result":"success","result_message":"ok"})";
constexpr const char* kFoneLoja = "556191234567";

// Builds the file argument for the recording and sending calls. Nome becomes the NOME column and
// the gateway's message_caption, and Caminho is the path stored in ARQUIVO and read at send time.
TArquivo Arquivo(const std::string& nome, const std::string& caminho) {
  TArquivo arquivo;
  arquivo.Nome = nome;
  arquivo.Caminho = caminho;
  return arquivo;
}

// Each test gets a fresh installation, a session and a local HTTP server whose URL goes into
// Config.ini as WhatsGWUrl. The server records every request, so tests can check both the database
// rows and the exact bodies posted.
class WhatsappTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(documentos_);
    // Config.ini is written before SessionStart, so the session starts with the gateway URL
    // already in place.
    Gateway(gateway_.Url());
    ASSERT_TRUE(install_.Session().SessionStart());
    // The default reply accepts every send. Tests that need a failure swap the reply before
    // sending.
    gateway_.Responde(RespostaDeTeste{200, "", kAceito});
    // API 3 is the kind that posts to the gateway; ApisWithoutAGatewayOfTheirOwn shows that 0, 1
    // and 2 never reach it. kFoneLoja has 12 digits, so it is stored as given.
    Configuracao(3, kFoneLoja);
  }

  void Gateway(const std::string& url) {
    // Rewrites the whole file with a single key, so keys written earlier, such as
    // WhatsappArquivoMaximo or WhatsappPastasArquivos, are gone afterwards.
    install_.WriteConfigIni("[INSTALACAO]\r\nWhatsGWUrl=" + url + "\r\n");
  }
  // The demo device (configuration 1 of company 1) with the API and sender number.
  void Configuracao(int api, const std::string& fone) {
    // The statement has no WHERE, so every WHATSAPP_CONFIG row takes the API, the token (later
    // seen in the body as "apikey") and the sender number.
    install_.Dados().Execute("UPDATE WHATSAPP_CONFIG SET API = ?, TOKEN = 'chave-teste', FONE = ?",
                             {api, fone});
  }
  void Parametro(const std::string& nome, const std::string& valor) {
    ASSERT_TRUE(install_.Session().Parametros().GravaParametro(nome, valor));
  }

  // A message recorded `horas` hours ago, by SQL as the desktop programs would.
  std::int32_t Mensagem(int tipo, int horas, const std::string& texto = "Olá",
                        const std::string& arquivo = "") {
    // The id comes from the generator first because the text or file row must carry the same
    // ID_WHATSAPPMSG.
    auto id = static_cast<std::int32_t>(
        install_.Dados().Select("SELECT GEN_ID(GEN_ID_WHATSAPPMSG,1) FROM RDB$DATABASE").Field(0).AsInteger());
    // DATEADD by -horas moves DATAHORA back that many hours. For example, horas 25 gives a time a
    // day and an hour ago, outside the pending run's 24-hour window. ENVIADO is not set here, and
    // the tests read it as 0.
    install_.Dados().Execute(
        "INSERT INTO WHATSAPP_MENSAGEM (ID_WHATSAPPMSG, ID_CONFIGWHATS, ID_EMITENTE, TIPO, "
        "DATAHORA, DE, PARA) VALUES (?, 1, 1, ?, DATEADD(? HOUR TO CURRENT_TIMESTAMP), ?, "
        "'556281112222')",
        {id, tipo, -horas, kFoneLoja});
    // Kind 0 gets a text row and kind 1 a file row, with the caption in NOME and the path in
    // ARQUIVO. Any other kind, such as 7 in the pending test, gets no content row.
    if (tipo == 0)
      install_.Dados().Execute("INSERT INTO WHATSAPP_TEXTO (ID_WHATSAPPMSG, TEXTO) VALUES (?, ?)",
                               {id, texto});
    if (tipo == 1)
      install_.Dados().Execute(
          "INSERT INTO WHATSAPP_ARQUIVO (ID_WHATSAPPMSG, TIPO, NOME, ARQUIVO) VALUES (?, '1', ?, ?)",
          {id, texto, arquivo});
    return id;
  }

  Dataset Linha(std::int32_t id) {
    // The LEFT JOIN keeps file messages and other kinds too, whose TEXTO comes back null. First
    // positions the dataset on the single row before its fields are read.
    Dataset row = install_.Dados().Select(
        "SELECT m.*, t.TEXTO FROM WHATSAPP_MENSAGEM m LEFT JOIN WHATSAPP_TEXTO t "
        "ON t.ID_WHATSAPPMSG = m.ID_WHATSAPPMSG WHERE m.ID_WHATSAPPMSG = ?",
        {id});
    row.First();
    return row;
  }
  bool Enviada(std::int32_t id) { return Linha(id).FieldByName("ENVIADO").AsInteger() == 1; }
  std::int64_t Mensagens() {
    return install_.Dados().Select("SELECT COUNT(*) FROM WHATSAPP_MENSAGEM").Field(0).AsInteger();
  }

  // Bodies are returned in the order the gateway received them, so tests can compare the send
  // order.
  std::vector<json> Corpos() {
    std::vector<json> out;
    for (const RequisicaoRecebida& r : gateway_.Requisicoes()) out.push_back(json::parse(r.Corpo));
    return out;
  }

  // Members are built in declaration order, so install_ exists before home_ and documentos_ call
  // its Root.
  HttpTestServer gateway_;
  testing::TestInstallation install_{true};
  // HOME points into the installation's root for the length of the test, which puts the documents
  // folder under it.
  testing::ScopedEnv home_{"HOME", install_.Root() + "home"};
  // The user's documents folder (HOME/Documents), where the desktops write what they send.
  std::string documentos_ = install_.Root() + "home/Documents/";
};

// ---- recording --------------------------------------------------------------------------------

TEST_F(WhatsappTest, TextsAreStoredAndSentIntact) {
  // Apostrophes, backslashes, double quotes, mixed line ends, characters outside the Basic
  // Multilingual Plane and SQL-like text. Each must come back unchanged from the database and in
  // the request body.
  const std::string textos[] = {
      "Pedido d'água pronto",
      "Caminho C:\\Pedidos\\15 e \"aspas\"",
      "Linha 1\r\nLinha 2\nLinha 3",
      "Obrigado! 😀👍 Até logo",
      "'; DROP TABLE WHATSAPP_MENSAGEM; --",
  };
  for (const std::string& texto : textos) {
    // A new TDataWhatsapp per text, so FWhatsappMesgId is the id of this recording alone.
    TDataWhatsapp whatsapp(install_.Session());
    ASSERT_TRUE(whatsapp.WhatsappGravaMensagem(texto, "62981112222")) << texto;
    ASSERT_GT(whatsapp.FWhatsappMesgId, 0);
    Dataset row = Linha(whatsapp.FWhatsappMesgId);
    EXPECT_EQ(row.FieldByName("TEXTO").AsString(), texto);
    EXPECT_EQ(row.FieldByName("TIPO").AsInteger(), 0);
    EXPECT_EQ(row.FieldByName("ENVIADO").AsInteger(), 0);
    EXPECT_EQ(row.FieldByName("ID_CONFIGWHATS").AsInteger(), 1);
    EXPECT_EQ(row.FieldByName("ID_EMITENTE").AsInteger(), 1);
    EXPECT_EQ(row.FieldByName("DE").AsString(), kFoneLoja);
    // The 11-digit recipient "62981112222" is stored with 55 in front.
    EXPECT_EQ(row.FieldByName("PARA").AsString(), "556281112222");

    ASSERT_TRUE(whatsapp.WhatsappEnviaMensagem(whatsapp.FWhatsappMesgId)) << texto;
    EXPECT_TRUE(Enviada(whatsapp.FWhatsappMesgId));
    json corpo = json::parse(gateway_.Ultima().Corpo);
    EXPECT_EQ(corpo["message_body"], texto);
    // message_custom_id carries the row id as a string.
    EXPECT_EQ(corpo["message_custom_id"], std::to_string(whatsapp.FWhatsappMesgId));
    EXPECT_EQ(corpo["apikey"], "chave-teste");
  }
  // Five texts give exactly five rows, so the SQL-like text neither added nor removed any.
  EXPECT_EQ(install_.Dados().Select("SELECT COUNT(*) FROM WHATSAPP_MENSAGEM").Field(0).AsInteger(), 5);
}

TEST_F(WhatsappTest, AMessageAndItsContentAreWrittenTogether) {
  std::int64_t before =
      install_.Dados().Select("SELECT COUNT(*) FROM WHATSAPP_MENSAGEM").Field(0).AsInteger();
  // From here on, inserts into both content tables fail. The count check below therefore proves
  // that the message row is undone together with its content.
  install_.RecusaInclusoes("WHATSAPP_TEXTO");
  install_.RecusaInclusoes("WHATSAPP_ARQUIVO");
  TDataWhatsapp whatsapp(install_.Session());
  EXPECT_FALSE(whatsapp.WhatsappGravaMensagem("Oi", "62981112222"));
  EXPECT_FALSE(whatsapp.WhatsappGravaMensagem(Arquivo("Pedido 15", "/tmp/x.pdf"), "62981112222"));
  EXPECT_EQ(install_.Dados().Select("SELECT COUNT(*) FROM WHATSAPP_MENSAGEM").Field(0).AsInteger(),
            before)
      << "no message row without its text, which the pending run would send empty";
}

TEST_F(WhatsappTest, SenderAndRecipientNumbers) {
  struct Case {
    const char* fone;    // configured sender
    const char* para;    // recipient given
    const char* de;      // stored and sent sender
    // This is the sender stored as DE and sent as phone_number. The two 11-digit inputs show the
    // rule: "61991234567" becomes "556191234567", and the 8-digit recipient "81112222" becomes
    // "5561" plus the number.
    const char* paraGravado;
  } cases[] = {
      {"61991234567", "62981112222", "556191234567", "556281112222"},  // 11 digits: normalised
      // 12 characters or more are taken as complete, punctuation and all
      {"+55 (61) 9123-4567", "(62) 8111-2222", "+55 (61) 9123-4567", "(62) 8111-2222"},
      {"556191234567", "62-81112222", "556191234567", "556281112222"},
      {"556191234567", "81112222", "556191234567", "556181112222"},  // default area code 61
      {"556191234567", "", "556191234567", ""},  // no check by default: recorded as is
  };
  for (const Case& c : cases) {
    // The configuration changes between cases on the same session. The TDataWhatsapp built next is
    // the one that sends.
    Configuracao(3, c.fone);
    TDataWhatsapp whatsapp(install_.Session());
    ASSERT_TRUE(whatsapp.WhatsappGravaMensagem("Oi", c.para)) << c.fone;
    Dataset row = Linha(whatsapp.FWhatsappMesgId);
    EXPECT_EQ(row.FieldByName("DE").AsString(), c.de) << c.fone;
    EXPECT_EQ(row.FieldByName("PARA").AsString(), c.paraGravado) << c.para;
    ASSERT_TRUE(whatsapp.WhatsappEnviaMensagem(whatsapp.FWhatsappMesgId));
    EXPECT_EQ(json::parse(gateway_.Ultima().Corpo)["phone_number"], c.de)
        << "the gateway receives the sender as stored";
  }
}

TEST_F(WhatsappTest, LengthChecksRefuseShortNumbersWhenSwitchedOn) {
  struct Case {
    const char* parametro;
    const char* fone;
    const char* para;
    const char* linha;
  } cases[] = {
      {"WhatsappTelefoneDestinatarioVerificar", kFoneLoja, "",
       "-Tamanho do telefone do destinatário inválido;"},
      {"WhatsappTelefoneRemetenteVerificar", "1234", "556281112222",
       "-Tamanho do telefone do remetente inválido;"},
  };
  for (const Case& c : cases) {
    Configuracao(3, c.fone);
    // The check is switched on only for its own case and switched off again below, so each case
    // tests one switch.
    Parametro(c.parametro, "1");
    TDataWhatsapp whatsapp(install_.Session());
    EXPECT_FALSE(whatsapp.WhatsappGravaMensagem("Oi", c.para)) << c.parametro;
    // A refused recording leaves the id at 0.
    EXPECT_EQ(whatsapp.FWhatsappMesgId, 0);
    EXPECT_TRUE(NoLog(c.linha));
    Parametro(c.parametro, "0");
  }
  // No case left a row behind: the check refuses the message before anything is written.
  EXPECT_EQ(Mensagens(), 0);
}

TEST_F(WhatsappTest, FileMessagesAreSentAsDocuments) {
  const std::string pasta = documentos_;
  struct Case {
    const char* nome;
    // Only the lowercase "Pedido 15.pdf" maps to application/pdf, while "PEDIDO.PDF" goes as
    // application/octet-stream, so the extension match depends on case.
    const char* mime;
  } cases[] = {{"Pedido 15.pdf", "application/pdf"},
               {"PEDIDO.PDF", "application/octet-stream"},
               {"nota.xml", "application/octet-stream"}};
  for (const Case& c : cases) {
    const std::string caminho = pasta + c.nome;
    // The explicit length of 11 keeps the embedded zero byte and the bytes after it, so the send
    // must carry the file as binary.
    testing::WriteFileBytes(caminho, std::string("%PDF-1.4\0\x01\xff", 11));
    TDataWhatsapp whatsapp(install_.Session());
    ASSERT_TRUE(whatsapp.WhatsappGravaMensagem(Arquivo("Pedido 15", caminho), "62981112222"));
    Dataset arquivo = install_.Dados().Select(
        "SELECT m.TIPO, a.TIPO AS TIPO_ARQUIVO, a.NOME, a.ARQUIVO FROM WHATSAPP_MENSAGEM m "
        "JOIN WHATSAPP_ARQUIVO a ON a.ID_WHATSAPPMSG = m.ID_WHATSAPPMSG WHERE m.ID_WHATSAPPMSG = ?",
        {whatsapp.FWhatsappMesgId});
    ASSERT_EQ(arquivo.RecordCount(), 1u);
    EXPECT_EQ(arquivo.FieldByName("TIPO").AsInteger(), 1);
    // The file kind is stored as the text '1' in WHATSAPP_ARQUIVO.TIPO but as the integer 1 in the
    // message row.
    EXPECT_EQ(arquivo.FieldByName("TIPO_ARQUIVO").AsString(), "1");
    EXPECT_EQ(arquivo.FieldByName("NOME").AsString(), "Pedido 15");
    EXPECT_EQ(arquivo.FieldByName("ARQUIVO").AsString(), caminho);

    ASSERT_TRUE(whatsapp.WhatsappEnviaMensagem(whatsapp.FWhatsappMesgId));
    json corpo = json::parse(gateway_.Ultima().Corpo);
    EXPECT_EQ(corpo["message_type"], "document");
    EXPECT_EQ(corpo["message_caption"], "Pedido 15");
    EXPECT_EQ(corpo["message_body_mimetype"], c.mime) << c.nome;
    EXPECT_EQ(corpo["message_body_filename"], c.nome);
    // The body is the file in base64, and decoding it must give back the same 11 bytes.
    EXPECT_EQ(Base64Decode(corpo["message_body"].get<std::string>()),
              std::string("%PDF-1.4\0\x01\xff", 11));
  }
}

// ---- pending-message run ------------------------------------------------------------------------

TEST_F(WhatsappTest, PendingRunSendsTheMessagesOfTheLast24HoursOldestFirst) {
  // Ages in hours: 1, 23 and 25 for texts, 2 for the kind-7 message, and 3 for one marked sent
  // just below.
  std::int32_t recente = Mensagem(0, 1, "recente");
  std::int32_t antiga = Mensagem(0, 23, "de 23 horas");
  std::int32_t vencida = Mensagem(0, 25, "de 25 horas");
  std::int32_t outroTipo = Mensagem(7, 2);
  std::int32_t jaEnviada = Mensagem(0, 3, "já enviada");
  install_.Dados().Execute("UPDATE WHATSAPP_MENSAGEM SET ENVIADO = 1 WHERE ID_WHATSAPPMSG = ?",
                           {jaEnviada});

  TDataWhatsapp whatsapp(install_.Session());
  ASSERT_TRUE(whatsapp.ComandoEnviaMensagensPendentes(false));

  std::vector<std::string> enviados;
  for (const json& corpo : Corpos()) enviados.push_back(corpo["message_body"]);
  // Only two bodies are sent. The 25-hour message is out of the window, kind 7 has no content, and
  // the sent one is skipped. Order is oldest first, so the 23-hour message comes before the 1-hour
  // one.
  EXPECT_EQ(enviados, (std::vector<std::string>{"de 23 horas", "recente"}));
  EXPECT_TRUE(Enviada(antiga));
  EXPECT_TRUE(Enviada(recente));
  EXPECT_TRUE(Enviada(outroTipo)) << "a kind with nothing to send is marked sent";
  EXPECT_FALSE(Enviada(vencida)) << "out of the 24-hour window for good";

  // A second run against a failing gateway still returns true. The request count stays at 2
  // because no eligible message is left.
  gateway_.Responde(RespostaDeTeste{500, "", "{}"});
  ASSERT_TRUE(whatsapp.ComandoEnviaMensagensPendentes(false));
  EXPECT_FALSE(Enviada(vencida));
  EXPECT_EQ(gateway_.Requisicoes().size(), 2u) << "nothing left to send";
}

// The WhatsApp service's pending run and a notification's "send now" reach one message at
// the same moment, each from its own session: the claim lets one of them send it.
TEST_F(WhatsappTest, OneMessageReachingTwoSendersAtOnceIsSentOnce) {
  RespostaDeTeste lenta{200, "", kAceito};
  // The 500 ms delay keeps the first request open while the other thread reaches the same id.
  lenta.Atraso = std::chrono::milliseconds(500);
  gateway_.Responde(lenta);
  // A second session under its own name, so the two senders hold separate sessions.
  TDataSession notificacao("VelkorNotificacao");
  ASSERT_TRUE(notificacao.SessionStart());
  for (int rodada = 0; rodada < 3; ++rodada) {
    const std::int32_t id = Mensagem(0, 0, "Uma vez só " + std::to_string(rodada));
    // largada is a start flag. Both threads build their TDataWhatsapp first and then spin until it
    // is set, so the two sends begin as close together as possible.
    std::atomic<bool> largada{false};
    std::atomic<int> verdadeiras{0};
    auto envia = [&](TDataSession& session) {
      TDataWhatsapp whatsapp(session);
      while (!largada) std::this_thread::yield();
      if (whatsapp.WhatsappEnviaMensagem(id)) ++verdadeiras;
    };
    std::thread servico([&] { envia(install_.Session()); });
    std::thread agora([&] { envia(notificacao); });
    largada = true;
    servico.join();
    agora.join();
    // Both calls must return true: the one that finds the message claimed by the other reports
    // success without posting.
    EXPECT_EQ(verdadeiras, 2) << "the one that did not send is told the message is taken care of";
    EXPECT_TRUE(Enviada(id));
  }
  // Three rounds with one request each: the message was never posted twice.
  EXPECT_EQ(gateway_.Requisicoes().size(), 3u) << "one request per message";
  // This log line appears when a sender finds the message claimed by the other session.
  EXPECT_TRUE(NoLog(" em envio por ")) << "at least one round met the other sender";
  // VELKOR_RESERVA is empty after all rounds, so each claim was released once its send ended.
  EXPECT_EQ(install_.Dados().Select("SELECT COUNT(*) FROM VELKOR_RESERVA").Field(0).AsInteger(), 0);
}

TEST_F(WhatsappTest, NoPendingMessage) {
  TDataWhatsapp whatsapp(install_.Session());
  // With nothing pending, the run still returns true and logs the line below.
  EXPECT_TRUE(whatsapp.ComandoEnviaMensagensPendentes(true));
  EXPECT_TRUE(NoLog("-Nenhuma mensagem de whatsapp pendente de envio encontrada;"));
  EXPECT_TRUE(gateway_.Requisicoes().empty());
}

TEST_F(WhatsappTest, AGatewayThatFailsLeavesTheMessagesPending) {
  // Each case sets the gateway reply, or no server at all, and the number of messages. It also
  // says whether the run throws at the first message and how many requests reach the server. A
  // "fail" result or a 500 leaves both messages pending, and the run still tries both. An
  // unreadable body or one without "result" throws at the first message. A refused connection
  // makes no request. A 6.5 s delay passes the read time-out and returns normally.
  struct Case {
    const char* what;
    RespostaDeTeste resposta;
    bool semServidor;
    int mensagens;
    bool erro;           // the run ends with an error at the first message
    std::size_t pedidos; // requests the gateway saw
  } cases[] = {
      {"refused (fail)", {200, "", R"({"result":"fail","result_message":"sem crédito"})"}, false, 2,
       false, 2},
      {"server error", {500, "", "erro"}, false, 2, false, 2},
      {"garbage", {200, "", "<html>manutenção</html>"}, false, 2, true, 1},
      {"no result member", {200, "", R"({"status":"ok"})"}, false, 2, true, 1},
      {"connection refused", {}, true, 2, false, 0},
      {"hangs past the read time-out", {200, "", kAceito, "application/json",
                                        std::chrono::milliseconds(6500)}, false, 1, false, 1},
  };
  for (const Case& c : cases) {
    // The table is emptied per case, so each run sees only this case's messages.
    install_.Dados().Execute("DELETE FROM WHATSAPP_MENSAGEM");
    // A fresh server per case, so its request count starts at zero.
    HttpTestServer gateway;
    gateway.Responde(c.resposta);
    // PortaSemServidor gives a port with nothing listening, so the connection is refused.
    Gateway(c.semServidor ? "http://127.0.0.1:" + std::to_string(HttpTestServer::PortaSemServidor())
                          : gateway.Url());
    std::vector<std::int32_t> ids;
    // Ages of 2 and then 1 hour, so the first id is the first one sent.
    for (int i = 0; i < c.mensagens; ++i) ids.push_back(Mensagem(0, 2 - i));

    TDataWhatsapp whatsapp(install_.Session());
    if (c.erro) {
      EXPECT_THROW(static_cast<void>(whatsapp.ComandoEnviaMensagensPendentes(false)), std::exception) << c.what;
    } else {
      EXPECT_TRUE(whatsapp.ComandoEnviaMensagensPendentes(false)) << c.what;
    }
    for (std::int32_t id : ids) EXPECT_FALSE(Enviada(id)) << c.what;
    EXPECT_EQ(gateway.Requisicoes().size(), c.pedidos) << c.what;
  }
  EXPECT_TRUE(NoLog("-Erro ao enviar mensagem de whatsapp;"));
}

TEST_F(WhatsappTest, AnUnreadableFileStopsTheRunAtItsMessage) {
  // The path lies in the documents folder but the file is never created.
  std::int32_t arquivo = Mensagem(1, 3, "Pedido 15", documentos_ + "apagado.pdf");
  std::int32_t texto = Mensagem(0, 1, "depois do arquivo");
  TDataWhatsapp whatsapp(install_.Session());
  try {
    // A missing file raises an exception whose text names the path, and the run stops there.
    static_cast<void>(whatsapp.ComandoEnviaMensagensPendentes(false));  // raises
    ADD_FAILURE() << "the run went on";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("apagado.pdf"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(Enviada(arquivo));
  // Unlike the refused files of the next test, a read failure also holds back the younger text
  // message.
  EXPECT_FALSE(Enviada(texto));
  EXPECT_TRUE(gateway_.Requisicoes().empty());
  // The log names the id of the message where the run stopped.
  EXPECT_TRUE(NoLog("-Envio de mensagens pendentes interrompido na mensagem " +
                    std::to_string(arquivo) + ";"));
}

TEST_F(WhatsappTest, AFileThatIsNoPlainFileOfItsOwnIsLeftUnsentAndTheRunGoesOn) {
  const std::string pasta = documentos_;
  const std::string valido = pasta + "valido.pdf";
  testing::WriteFileBytes(valido, "%PDF-1.4 valido");
  // A FIFO cannot be sent as a file; opening it for reading would block until a writer appears.
  ASSERT_EQ(::mkfifo((pasta + "fila.pdf").c_str(), 0600), 0);
  fs::create_symlink(valido, pasta + "link.pdf");
  testing::WriteFileBytes(pasta + "grande.pdf", "");
  // 2 << 30 is 2147483648 bytes, the size named in the expected reason. With no limit set, the
  // reason shows 104857600 bytes as the maximum used.
  fs::resize_file(pasta + "grande.pdf", std::uintmax_t(2) << 30);  // sparse: no disk used
  // "dezesseis bytes!" is 16 bytes, one over the limit of 15 set for its case. valido.pdf's
  // "%PDF-1.4 valido" is exactly 15 bytes and is still sent.
  testing::WriteFileBytes(pasta + "dezesseis.pdf", "dezesseis bytes!");
  fs::create_directories(pasta + "uma pasta");
  struct Case {
    const char* why;
    std::string caminho, maximo, motivo;
  } cases[] = {
      {"a FIFO", pasta + "fila.pdf", "", "não é um arquivo comum"},
      {"a device", "/dev/zero", "", "/dev/zero fora das pastas permitidas"},
      {"a folder", pasta + "uma pasta", "", "não é um arquivo comum"},
      {"a link to a file", pasta + "link.pdf", "", "é um link simbólico"},
      {"2 GB", pasta + "grande.pdf", "",
       "tem 2147483648 bytes, mais que o máximo de 104857600 bytes "
       "(Config.ini, INSTALACAO, WhatsappArquivoMaximo)"},
      // The valid file has 15 bytes: one at the limit is sent.
      {"over the size set", pasta + "dezesseis.pdf", "15",
       "tem 16 bytes, mais que o máximo de 15 bytes (Config.ini, INSTALACAO, "
       "WhatsappArquivoMaximo)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    install_.Dados().Execute("DELETE FROM WHATSAPP_MENSAGEM");
    HttpTestServer gateway;
    gateway.Responde(RespostaDeTeste{200, "", kAceito});
    install_.WriteConfigIni("[INSTALACAO]\r\nWhatsGWUrl=" + gateway.Url() +
                            "\r\nWhatsappArquivoMaximo=" + c.maximo + "\r\n");
    // The refused message is older (3 h), so the run reaches it first. The valid one (1 h) then
    // shows that the run goes on past it.
    std::int32_t recusada = Mensagem(1, 3, "Recusado", c.caminho);
    std::int32_t seguinte = Mensagem(1, 1, "Seguinte", valido);

    TDataWhatsapp whatsapp(install_.Session());
    ASSERT_TRUE(whatsapp.ComandoEnviaMensagensPendentes(false));
    EXPECT_FALSE(Enviada(recusada));
    EXPECT_TRUE(Enviada(seguinte)) << "a newer message is not held back";
    // Exactly one request, for valido.pdf: the refused file never reached the gateway.
    ASSERT_EQ(gateway.Requisicoes().size(), 1u);
    EXPECT_EQ(json::parse(gateway.Ultima().Corpo)["message_body_filename"], "valido.pdf");
    EXPECT_TRUE(NoLog("-Arquivo da mensagem de whatsapp " + std::to_string(recusada) +
                      " recusado (" + c.caminho + "): " + c.motivo + ";"));
  }
}

// A row names any path; only files of the documents folder and of the folders Config.ini
// lists are read. Here the list holds a shared folder and, to show that the installation's
// protected places stay closed even beneath a listed folder, the executable's folder.
TEST_F(WhatsappTest, OnlyFilesOfTheMessageFoldersAreReadAndSent) {
  const std::string exec = install_.ExecDir();
  const std::string compartilhada = install_.Root() + "Compartilhada/";
  const std::string fora = install_.Root() + "fora/";
  for (const std::string& pasta : {compartilhada, fora, exec + "Certificados/"})
    fs::create_directories(pasta);
  // The list is split on ';'. The spaces around compartilhada are dropped, since its file is sent.
  // "relativa" is ignored with a log line because it is not absolute. The executable's folder is
  // listed, yet Config.ini, certificates and the log below it are still refused.
  install_.WriteConfigIni("[INSTALACAO]\r\nWhatsGWUrl=" + gateway_.Url() +
                          "\r\nWhatsappPastasArquivos= " + compartilhada + " ;relativa;" + exec +
                          "\r\n");
  // Writing a line makes today's log a real file, so its path can be refused as protected.
  AdicionaLog("-Linha do dia;");  // today's log exists
  const std::string logDoDia = CaminhoLog(Now());
  testing::WriteFileBytes(exec + "Certificados/x.pfx", "SEGREDO-PFX");
  testing::WriteFileBytes(fora + "segredo.pdf", "SEGREDO-FORA");
  // A link inside the documents folder that leads to a folder outside every allowed folder.
  fs::create_symlink(fora, documentos_ + "saida");
  fs::create_symlink("/etc/passwd", documentos_ + "passwd.pdf");
  struct Case {
    const char* why;
    std::string caminho, motivo;
  } cases[] = {
      {"the settings", exec + "Config.ini", "é um local protegido"},
      {"a certificate", exec + "Certificados/x.pfx", "é um local protegido"},
      {"the log", logDoDia, "é um local protegido"},
      {"outside every folder", "/etc/passwd", "fora das pastas permitidas"},
      {"climbing out", documentos_ + "../../fora/segredo.pdf", "fora das pastas permitidas"},
      {"a folder link leading out", documentos_ + "saida/segredo.pdf",
       "fora das pastas permitidas"},
      {"a file link leading out", documentos_ + "passwd.pdf", "fora das pastas permitidas"},
  };
  std::map<std::string, std::string> antes;
  std::vector<std::int32_t> recusadas;
  for (const Case& c : cases) {
    // A snapshot of each source before the run, so the check after it can show nothing was written
    // over.
    antes[c.caminho] = testing::ReadFileBytes(c.caminho);
    recusadas.push_back(Mensagem(1, 3, c.why, c.caminho));
  }
  testing::WriteFileBytes(documentos_ + "pedido.pdf", "%PDF pedido");
  testing::WriteFileBytes(compartilhada + "orcamento.pdf", "%PDF orcamento");
  // The two allowed files are younger than every refused one, so they are sent after all refusals
  // are logged.
  std::int32_t documentos = Mensagem(1, 2, "Pedido", documentos_ + "pedido.pdf");
  std::int32_t configurada = Mensagem(1, 1, "Orçamento", compartilhada + "orcamento.pdf");

  TDataWhatsapp whatsapp(install_.Session());
  ASSERT_TRUE(whatsapp.ComandoEnviaMensagensPendentes(false));

  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.why);
    EXPECT_FALSE(Enviada(recusadas[i]));
    EXPECT_TRUE(NoLog("-Arquivo da mensagem de whatsapp " + std::to_string(recusadas[i]) +
                      " recusado (" + c.caminho + "): " + c.caminho + " " + c.motivo + ";"));
    // The source is left as it was (the log only grows).
    EXPECT_EQ(testing::ReadFileBytes(c.caminho).rfind(antes[c.caminho], 0), 0u);
  }
  EXPECT_TRUE(
      NoLog("-Pasta relativa ignorada (Config.ini, INSTALACAO, WhatsappPastasArquivos): "
            "não é um caminho absoluto;"));
  EXPECT_TRUE(Enviada(documentos));
  EXPECT_TRUE(Enviada(configurada));
  std::vector<std::string> nomes;
  for (const json& corpo : Corpos()) nomes.push_back(corpo["message_body_filename"]);
  EXPECT_EQ(nomes, (std::vector<std::string>{"pedido.pdf", "orcamento.pdf"}));
  // Only the two files sent reached the audit rows.
  Dataset corpos = install_.Dados().Select("SELECT TXT FROM API_REQUISICAO_CORPO");
  // The audit table holds only the two sent bodies; none of the refused files' content reached it.
  EXPECT_EQ(corpos.RecordCount(), 2u);
  for (corpos.First(); !corpos.Eof(); corpos.Next()) {
    const std::string corpo = corpos.Field(0).AsString();
    const std::string conteudo =
        Base64Decode(json::parse(corpo)["message_body"].get<std::string>());
    EXPECT_TRUE(conteudo == "%PDF pedido" || conteudo == "%PDF orcamento") << conteudo;
  }
}

TEST_F(WhatsappTest, ApisWithoutAGatewayOfTheirOwn) {
  struct Case {
    int api;
    bool enviada;
  } cases[] = {{2 /* ConnectZap */, true}, {1 /* Velkor */, true}, {0 /* none */, false}};
  for (const Case& c : cases) {
    Configuracao(c.api, kFoneLoja);
    std::int32_t texto = Mensagem(0, 1);
    // The file does not exist, yet APIs 1 and 2 still return true and mark it sent. The request
    // count at the end shows neither ever reads or posts it.
    std::int32_t arquivo = Mensagem(1, 1, "Pedido", install_.Root() + "nao-existe.pdf");
    TDataWhatsapp whatsapp(install_.Session());
    EXPECT_EQ(whatsapp.WhatsappEnviaMensagem(texto), c.enviada) << c.api;
    EXPECT_EQ(whatsapp.WhatsappEnviaMensagem(arquivo), c.enviada) << c.api;
    EXPECT_EQ(Enviada(texto), c.enviada);
    EXPECT_EQ(Enviada(arquivo), c.enviada);
    // None of these APIs can run the number check.
    EXPECT_FALSE(whatsapp.ComandoChecaNumeros("556281112222")) << c.api;
  }
  EXPECT_TRUE(gateway_.Requisicoes().empty());
}

// ---- number check -------------------------------------------------------------------------------

TEST_F(WhatsappTest, NumberCheck) {
  // An 11-digit sender, sent as "556191234567" in phone_number.
  Configuracao(3, "61991234567");
  TDataWhatsapp whatsapp(install_.Session());

  // Nothing due in ONE: the gateway still gets the request, with no numbers.
  ASSERT_TRUE(whatsapp.ComandoChecaNumeros(""));
  json corpo = json::parse(gateway_.Ultima().Corpo);
  EXPECT_EQ(gateway_.Ultima().Caminho, "/api/WhatsGw/CheckExistNumbers");
  EXPECT_EQ(corpo["numbers"], "");
  EXPECT_EQ(corpo["phone_number"], "556191234567");

  {
    TDataOne one;
    ASSERT_TRUE(one.ExecutaOne("INSERT INTO TELEFONE (NUMERO) VALUES ('(61) 9 0000-1111')"));
    ASSERT_TRUE(one.ExecutaOne("INSERT INTO TELEFONE (NUMERO) VALUES ('61-9-0000-1111')"));
    ASSERT_TRUE(one.ExecutaOne("INSERT INTO TELEFONE (NUMERO) VALUES ('(62) 9 8111-2222')"));
    ASSERT_TRUE(one.ExecutaOne("INSERT INTO TELEFONE (NUMERO) VALUES ('(11) 9 7777-6666')"));
    // 62981112222 was checked 10 days ago and 11977776666 40 days ago. Only the 40-day-old one is
    // sent again, and 62 9 8111-2222 is left out.
    ASSERT_TRUE(one.ExecutaOne(
        "INSERT INTO TELEFONE_VERIFICACAO (NUMERO, DATAHORA, WHATSAPP) VALUES ('62981112222', "
        "DATEADD(-10 DAY TO CURRENT_TIMESTAMP), 1)"));
    ASSERT_TRUE(one.ExecutaOne(
        "INSERT INTO TELEFONE_VERIFICACAO (NUMERO, DATAHORA, WHATSAPP) VALUES ('11977776666', "
        "DATEADD(-40 DAY TO CURRENT_TIMESTAMP), 1)"));
  }
  ASSERT_TRUE(whatsapp.ComandoChecaNumeros(""));
  std::vector<std::string> numeros =
      SplitStringAux(",", json::parse(gateway_.Ultima().Corpo)["numbers"].get<std::string>(), 0);
  // The order of the numbers is not fixed, so both sides are compared sorted. The two spellings of
  // 61 9 0000-1111 become a single "61900001111".
  std::sort(numeros.begin(), numeros.end());
  EXPECT_EQ(numeros, (std::vector<std::string>{"11977776666", "61900001111"}));

  // A list given by the caller goes as it is.
  ASSERT_TRUE(whatsapp.ComandoChecaNumeros("(61) 9 0000-1111,x"));
  EXPECT_EQ(json::parse(gateway_.Ultima().Corpo)["numbers"], "(61) 9 0000-1111,x");

  // The uppercase "FAIL" result makes the check return false.
  gateway_.Responde(RespostaDeTeste{200, "", R"({"result":"FAIL"})"});
  EXPECT_FALSE(whatsapp.ComandoChecaNumeros("556281112222"));
}

// ---- record and send ----------------------------------------------------------------------------

TEST_F(WhatsappTest, RecordAndSend) {
  TDataWhatsapp whatsapp(install_.Session());
  // With the third argument false, the message is recorded and sent at once.
  ASSERT_TRUE(whatsapp.WhatsappEnviaMensagem("Seu pedido saiu", "62981112222", false));
  ASSERT_GT(whatsapp.FWhatsappMesgId, 0);
  EXPECT_TRUE(Enviada(whatsapp.FWhatsappMesgId));

  gateway_.Responde(RespostaDeTeste{200, "", R"({"result":"fail"})"});
  // A refused send returns false but keeps the row, unsent.
  ASSERT_FALSE(whatsapp.WhatsappEnviaMensagem("Segunda", "62981112222", false));
  ASSERT_GT(whatsapp.FWhatsappMesgId, 0) << "recorded, pending for the WhatsApp service";
  EXPECT_FALSE(Enviada(whatsapp.FWhatsappMesgId));
}

TEST_F(WhatsappTest, AutomaticSendOfTheMessageForm) {
  // This machine is the server, which is what lets WhatsappProcessarEnvioTxtLocal "0" queue the
  // message instead of sending it.
  ASSERT_TRUE(install_.Session().Equipamento().EquiptoPC().Servidor);
  struct Case {
    const char* what;
    const char* texto;
    const char* para;
    const char* envioLocal;  // WhatsappProcessarEnvioTxtLocal
    // result is the call's return. gravada says whether a row was written, and enviada whether it
    // was sent with one request.
    bool result, gravada, enviada;
  } cases[] = {
      {"sent at once", "Pedido pronto", "62981112222", "1", true, true, true},
      {"server that queues", "Pedido pronto", "62981112222", "0", true, true, false},
      {"recipient without digits", "Pedido pronto", "(--)", "1", false, false, false},
      {"blank text", "  \r\n", "62981112222", "1", false, false, false},
  };
  for (const Case& c : cases) {
    Parametro("WhatsappProcessarEnvioTxtLocal", c.envioLocal);
    std::size_t antes = gateway_.Requisicoes().size();
    TDataWhatsapp whatsapp(install_.Session());
    EXPECT_EQ(whatsapp.WhatsappEnviaMensagem(c.texto, c.para, true), c.result) << c.what;
    EXPECT_EQ(whatsapp.FWhatsappMesgId > 0, c.gravada) << c.what;
    if (c.gravada) {
      EXPECT_EQ(Enviada(whatsapp.FWhatsappMesgId), c.enviada) << c.what;
    }
    // Only the requests made during this case are counted.
    EXPECT_EQ(gateway_.Requisicoes().size() - antes, c.enviada ? 1u : 0u) << c.what;
  }
  // The recipient without digits and the blank text are refused before recording, with this log
  // line.
  EXPECT_TRUE(NoLog("-Dados não verificados;"));

  // A gateway answer that cannot be read does not escape the form: the message waits.
  Parametro("WhatsappProcessarEnvioTxtLocal", "1");
  // A reply that is not JSON makes the call return false instead of throwing, and leaves the
  // recorded message pending.
  gateway_.Responde(RespostaDeTeste{200, "", "not json"});
  TDataWhatsapp whatsapp(install_.Session());
  EXPECT_FALSE(whatsapp.WhatsappEnviaMensagem("Pedido pronto", "62981112222", true));
  ASSERT_GT(whatsapp.FWhatsappMesgId, 0);
  EXPECT_FALSE(Enviada(whatsapp.FWhatsappMesgId));
}

TEST_F(WhatsappTest, TheFileFormQueuesOnTheServerWithItsOwnParameter) {
  const std::string caminho = documentos_ + "pedido.pdf";
  testing::WriteFileBytes(caminho, "%PDF");
  Parametro("WhatsappProcessarEnvioTxtLocal", "1");
  // Files follow their own parameter: texts are sent locally, but files queue on the server.
  Parametro("WhatsappProcessarEnvioArqLocal", "0");
  TDataWhatsapp whatsapp(install_.Session());
  // With the third argument true, the file is recorded and queued with no request. With false,
  // below, it is sent at once.
  ASSERT_TRUE(whatsapp.WhatsappEnviaMensagem(Arquivo("Pedido", caminho), "62981112222", true));
  ASSERT_GT(whatsapp.FWhatsappMesgId, 0);
  EXPECT_FALSE(Enviada(whatsapp.FWhatsappMesgId));
  EXPECT_TRUE(gateway_.Requisicoes().empty());

  ASSERT_TRUE(whatsapp.WhatsappEnviaMensagem(Arquivo("Pedido", caminho), "62981112222", false));
  EXPECT_TRUE(Enviada(whatsapp.FWhatsappMesgId));
}

TEST_F(WhatsappTest, TheReviewFormsRecordAndSendNothingInAService) {
  TDataWhatsapp whatsapp(install_.Session());
  // In a service, the forms that would let a user review the message return false and record
  // nothing.
  EXPECT_FALSE(whatsapp.WhatsappNovaMensagem());
  EXPECT_FALSE(whatsapp.WhatsappEditaMensagem("Revise antes de enviar", "62981112222"));
  EXPECT_FALSE(whatsapp.WhatsappEditaMensagem(Arquivo("Pedido", "/tmp/x.pdf"), "62981112222"));
  // The id stays at 0 and the table stays empty, so the review forms never record a message first.
  EXPECT_EQ(whatsapp.FWhatsappMesgId, 0);
  EXPECT_EQ(Mensagens(), 0);
  EXPECT_TRUE(gateway_.Requisicoes().empty());
  EXPECT_TRUE(NoLog("-Mensagem não gravada: o serviço não tem usuário para revisar e enviar a "
                    "mensagem;"));
}

}  // namespace
}  // namespace velkor
