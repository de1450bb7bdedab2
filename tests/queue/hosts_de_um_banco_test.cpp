// Several real hosts on one database: a shop's computers each run the host against one
// Firebird server (here over TCP on 127.0.0.1, the hosts told apart by their machine code).
// The central does the central's work, a client its own rows; a second central and a second
// host of one code say why they do nothing; a host killed while it holds a message leaves
// it to whoever may send it once the lease is over, and no message is ever sent twice.

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/connection.h"
#include "support/central_backup_server.h"
#include "support/credenciais.h"
#include "support/erros_do_log.h"
#include "support/firebird_server.h"
#include "support/host_process.h"
#include "support/http_server.h"
#include "support/mensagens_pendentes.h"
#include "support/smtp_server.h"

namespace velkor {
namespace {

using namespace std::chrono_literals;
using testing::HostProcess;

constexpr const char* kSenha = testing::kSenhaDoBanco;
constexpr const char* kTipos[] = {"ttaArquivo",     "ttaBackup",      "ttaRegistro", "ttaContabil",
                                  "ttaNotificacao", "ttaApiWhatsapp", "ttaDFe"};

// The shop: its database server and the outside peers every computer reaches.
class Loja {
 public:
  Loja() : servidor_("SYSDBA", kSenha, true) {
    gateway_.Responde(testing::RespostaDeTeste{200, "", testing::kGatewayAceita});
    central_.Responde(
        testing::RespostaDeTeste{200, "", R"({"JsonData":"[]","Mensagem":"","Result":true})"});
  }

  // The database with `mensagens` pending messages, the backup server and the mail server
  // in its parameters. Needs the server and the mail server up.
  void Prepara(int mensagens) {
    auto dados = Dados();
    dados->Execute(
        "UPDATE OR INSERT INTO CONFIG_PARAMETRO (PARAMETRO, VALOR) VALUES "
        "('VelkorBackupRdwPorta', ?) MATCHING (PARAMETRO)",
        {std::to_string(backup_.Porta())});
    dados->Execute("UPDATE CONFIG_MAIL SET HOST = '127.0.0.1', PORT = ?, SET_SSL = 0, SET_TLS = 0",
                   {smtp_.Port()});
    testing::InsereMensagensPendentes(*dados, mensagens);
  }

  // A computer of the shop: its own installation whose Config.ini points at the server,
  // with this machine code and the [INSTALACAO] lines given.
  std::unique_ptr<HostProcess> Computador(const std::string& codigo, const std::string& instalacao,
                                          int tempoExecucao = 2) const {
    auto host = std::make_unique<HostProcess>();
    EXPECT_EQ(host->Run("init --demo"), 0) << host->Output();
    std::ostringstream ini;
    for (const char* tipo : kTipos)
      ini << "[" << tipo << "]\nTempoVerificacao=" << tempoExecucao + 1
          << "\nTempoExecucao=" << tempoExecucao << "\n\n";
    ini << "[INSTALACAO]\nCodigoEquipamento=" << codigo << "\nWhatsGWUrl=" << gateway_.Url()
        << "\nCentralHost=127.0.0.1\nCentralPorta=" << central_.Porta() << "\n"
        << instalacao << "\n"
        << servidor_.SecaoDados();
    host->WriteConfigIni(ini.str());
    return host;
  }

  std::unique_ptr<Connection> Dados() const {
    auto dados = std::make_unique<Connection>("ConTeste");
    servidor_.Aponta(*dados);
    return dados;
  }

  const testing::FirebirdServer& Servidor() const { return servidor_; }
  testing::HttpTestServer& Gateway() { return gateway_; }
  const testing::CentralBackupServer& Backup() const { return backup_; }
  const testing::SmtpServer& Smtp() const { return smtp_; }

 private:
  testing::FirebirdServer servidor_;
  testing::HttpTestServer gateway_, central_;
  testing::CentralBackupServer backup_;
  testing::SmtpServer smtp_;
};

bool Inicia(HostProcess& host) {
  return host.Start({{"VELKOR_PRIMEIRO_TICK_MS", "300"}, {"VELKOR_ESPACAMENTO_TICK_MS", "100"}});
}

// Waits up to `limite` for `feito`, looking every 200 ms, while every host runs.
bool Espera(const std::vector<HostProcess*>& hosts, std::chrono::seconds limite,
            const std::function<bool()>& feito) {
  for (auto fim = std::chrono::steady_clock::now() + limite;
       std::chrono::steady_clock::now() < fim;) {
    if (feito()) return true;
    for (HostProcess* host : hosts)
      if (host->WaitForExit(0ms) != -2) return false;
    std::this_thread::sleep_for(200ms);
  }
  return feito();
}

long Numero(Connection& dados, const std::string& sql, const std::vector<Variant>& valores = {}) {
  Dataset rows = dados.Select(sql, valores);
  rows.First();
  return rows.IsEmpty() || rows.Field(0).IsNull() ? 0 : long(rows.Field(0).AsInteger());
}

// Hosts registered in the database now (the table comes with the first host).
long HostsRegistrados(Connection& dados) {
  if (Numero(dados, "SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'VELKOR_HOST'") ==
      0)
    return 0;
  return Numero(dados, "SELECT COUNT(*) FROM VELKOR_HOST");
}

long IdEquipamento(Connection& dados, const std::string& codigo) {
  return Numero(dados, "SELECT ID_CONFIGEQUIP FROM CONFIG_EQUIPAMENTO_PC WHERE PC_CODIGO = ?",
                {codigo});
}

// The view's rows of the central's kinds written for another equipment than the central's.
std::string DoCentralParaOutro(long idCentral) {
  return "WHERE TIPO_TAREFA <> 'ttaArquivo' AND ID_EQUIPAMENTO <> " + std::to_string(idCentral);
}

// The rows of the view that `onde` selects, one per line, to show what a host wrote.
std::string Agendamentos(Connection& dados, const std::string& onde) {
  Dataset rows = dados.Select(
      "SELECT ID_AGENDAMENTO, ID_EQUIPAMENTO, VOLUME_EQUIPAMENTO, TIPO_TAREFA, COMANDO, "
      "AGENDAMENTO, EXECUCAO FROM VIEW_GRID_AGENDAMENTO " +
      onde + " ORDER BY ID_AGENDAMENTO");
  std::string linhas;
  for (rows.First(); !rows.Eof(); rows.Next()) {
    for (int i = 0; i < 7; ++i)
      linhas += (i ? " | " : "") + (rows.Field(i).IsNull() ? "null" : rows.Field(i).AsString());
    linhas += "\n";
  }
  return linhas;
}

// The log lines that tell when a host's role changed as it saw it.
const std::vector<std::string> kLinhasDoPapel = {
    "-Outro equipamento central", "assume as tarefas do central", "já em uso por",
    "livre: este host", "atimento", "Conflito com outra transação"};

bool TodasNoGateway(const testing::HttpTestServer& gateway, int mensagens) {
  return testing::EnviosPorMensagem(gateway).size() == std::size_t(mensagens);
}

std::string EmVolta(const std::string& log, const std::string& texto) {
  const auto at = log.find(texto);
  if (at == std::string::npos) return {};
  const auto de = at > 3000 ? at - 3000 : 0;
  return log.substr(de, 4000);
}

std::string Linhas(const std::string& log, const std::vector<std::string>& textos) {
  std::istringstream in(log);
  std::string linha, achadas;
  while (std::getline(in, linha))
    for (const auto& t : textos)
      if (linha.find(t) != std::string::npos) {
        achadas += linha + "\n";
        break;
      }
  return achadas.substr(0, 8000);
}

void SemErros(const HostProcess& host, const std::string& quem) {
  const std::string log = host.Log();
  EXPECT_EQ(testing::PrimeiroErroInesperado(log), std::string::npos) << quem << ":\n" << EmVolta(log, "-Erro");
}

// The central found by its connection (the server is 127.0.0.1) and a cash-desk computer set
// as a client: the central sends every message once and makes the day's backup, the rows of
// the central's kinds are all its own, and the client runs the rows of its own equipment.
TEST(HostsDeUmBanco, CentralAndClientShareTheShopsWorkWithoutDoingAnythingTwice) {
  constexpr int kMensagens = 200;
  Loja loja;
  ASSERT_TRUE(loja.Servidor().Available()) << loja.Servidor().Error();
  ASSERT_TRUE(loja.Smtp().Available()) << loja.Smtp().Error();
  loja.Prepara(kMensagens);
  auto central = loja.Computador("CENTRAL", "");
  auto caixa = loja.Computador("CAIXA01", "Central=0");
  ASSERT_FALSE(::testing::Test::HasFailure());
  ASSERT_TRUE(Inicia(*central)) << central->ExitStatus() << "\n" << central->Log();
  ASSERT_TRUE(Inicia(*caixa)) << caixa->ExitStatus() << "\n" << caixa->Log();

  auto dados = loja.Dados();
  const bool feito = Espera({central.get(), caixa.get()}, 300s, [&] {
    const long idCaixa = IdEquipamento(*dados, "CAIXA01");
    return TodasNoGateway(loja.Gateway(), kMensagens) && !loja.Backup().Recebidos().empty() &&
           idCaixa > 0 &&
           Numero(*dados,
                  "SELECT COUNT(*) FROM VIEW_GRID_AGENDAMENTO WHERE TIPO_TAREFA = 'ttaArquivo' "
                  "AND ID_EQUIPAMENTO = ? AND EXECUCAO IS NOT NULL",
                  {idCaixa}) > 0;
  });
  EXPECT_TRUE(feito) << testing::EnviosPorMensagem(loja.Gateway()).size() << " messages sent, "
                     << loja.Backup().Recebidos().size() << " backup volumes\n"
                     << central->Log() << caixa->Log();
  // A while more: a second sender or a second backup would show now.
  std::this_thread::sleep_for(10s);
  EXPECT_EQ(central->Stop(), 0);
  EXPECT_EQ(caixa->Stop(), 0);

  const testing::Envios envios = testing::ConfereMensagens(*dados, loja.Gateway(), kMensagens);
  EXPECT_EQ(envios.duplicadas, 0);
  EXPECT_EQ(Numero(*dados,
                   "SELECT COUNT(*) FROM TAREFA_AGENDAMENTO WHERE COMANDO = "
                   "'cmdBackupExecutar' AND EXECUCAO IS NOT NULL"),
            1);
  EXPECT_EQ(loja.Backup().Conflitos(), 0);
  for (const auto& [nome, vezes] : loja.Backup().Recebidos())
    EXPECT_EQ(vezes, 1) << nome << " received more than once";

  const long idCentral = IdEquipamento(*dados, "CENTRAL");
  const long idCaixa = IdEquipamento(*dados, "CAIXA01");
  ASSERT_GT(idCentral, 0);
  ASSERT_GT(idCaixa, 0);
  EXPECT_EQ(
      Numero(*dados, "SELECT SERVIDOR FROM CONFIG_EQUIPAMENTO_PC WHERE PC_CODIGO = 'CENTRAL'"), 1);
  EXPECT_EQ(
      Numero(*dados, "SELECT SERVIDOR FROM CONFIG_EQUIPAMENTO_PC WHERE PC_CODIGO = 'CAIXA01'"), 0);
  // The central's kinds: written (and so run) for the central only.
  EXPECT_GT(Numero(*dados,
                   "SELECT COUNT(*) FROM VIEW_GRID_AGENDAMENTO WHERE TIPO_TAREFA <> 'ttaArquivo'"),
            0);
  EXPECT_EQ(Numero(*dados,
                   "SELECT COUNT(*) FROM VIEW_GRID_AGENDAMENTO WHERE TIPO_TAREFA <> 'ttaArquivo' "
                   "AND ID_EQUIPAMENTO <> ?",
                   {idCentral}),
            0);
  // Each computer its own file rows.
  for (long id : {idCentral, idCaixa})
    EXPECT_GT(Numero(*dados,
                     "SELECT COUNT(*) FROM VIEW_GRID_AGENDAMENTO WHERE TIPO_TAREFA = 'ttaArquivo' "
                     "AND ID_EQUIPAMENTO = ? AND EXECUCAO IS NOT NULL",
                     {id}),
              0)
        << "equipment " << id;
  EXPECT_NE(caixa->Log().find("Verificação executada somente pelo equipamento central"),
            std::string::npos);
  SemErros(*central, "central");
  SemErros(*caixa, "client");
}

// Two hosts where one may work: the first one started works, the second says why it does not,
// and every message goes out once.
struct Conflito {
  const char* codigoPrimeiro;
  const char* codigoSegundo;
  const char* instalacao;  // both hosts'
  const char* linhaDoSegundo;
};

void OPrimeiroTrabalhaEOSegundoDizPorQue(const Conflito& caso) {
  constexpr int kMensagens = 100;
  Loja loja;
  ASSERT_TRUE(loja.Servidor().Available()) << loja.Servidor().Error();
  ASSERT_TRUE(loja.Smtp().Available()) << loja.Smtp().Error();
  loja.Prepara(kMensagens);
  auto primeiro = loja.Computador(caso.codigoPrimeiro, caso.instalacao);
  auto segundo = loja.Computador(caso.codigoSegundo, caso.instalacao);
  ASSERT_FALSE(::testing::Test::HasFailure());
  auto dados = loja.Dados();
  ASSERT_TRUE(Inicia(*primeiro)) << primeiro->ExitStatus() << "\n" << primeiro->Log();
  ASSERT_TRUE(Espera({primeiro.get()}, 30s, [&] { return HostsRegistrados(*dados) == 1; }))
      << primeiro->Log();
  ASSERT_TRUE(Inicia(*segundo)) << segundo->ExitStatus() << "\n" << segundo->Log();

  const bool feito = Espera({primeiro.get(), segundo.get()}, 240s, [&] {
    return TodasNoGateway(loja.Gateway(), kMensagens) &&
           segundo->Log().find(caso.linhaDoSegundo) != std::string::npos;
  });
  EXPECT_TRUE(feito) << testing::EnviosPorMensagem(loja.Gateway()).size() << " messages sent\n"
                     << segundo->Log();
  std::this_thread::sleep_for(10s);
  EXPECT_EQ(primeiro->Stop(), 0);
  EXPECT_EQ(segundo->Stop(), 0);

  const testing::Envios envios = testing::ConfereMensagens(*dados, loja.Gateway(), kMensagens);
  EXPECT_EQ(envios.duplicadas, 0);
  EXPECT_LE(Numero(*dados,
                   "SELECT COUNT(*) FROM TAREFA_AGENDAMENTO WHERE COMANDO = "
                   "'cmdBackupExecutar' AND EXECUCAO IS NOT NULL"),
            1);
  // The second host ran no row of the central's kinds: it wrote none, and its dispatcher
  // ran none of the first one's.
  const long idPrimeiro = IdEquipamento(*dados, caso.codigoPrimeiro);
  EXPECT_EQ(Numero(*dados, "SELECT COUNT(*) FROM VIEW_GRID_AGENDAMENTO " +
                               DoCentralParaOutro(idPrimeiro)),
            0)
      << Agendamentos(*dados, DoCentralParaOutro(idPrimeiro))
      << "first host:\n" << Linhas(primeiro->Log(), kLinhasDoPapel)
      << "second host:\n" << Linhas(segundo->Log(), kLinhasDoPapel);
  EXPECT_EQ(primeiro->Log().find(caso.linhaDoSegundo), std::string::npos);
  SemErros(*primeiro, "first host");
  SemErros(*segundo, "second host");
}

// Plain tests, not parametrized ones: the test runner then knows each by its name from run
// to run, and starts these long ones first.
TEST(HostsEmConflito, TwoCentralsTheFirstWorksAndTheSecondSaysWhy) {
  OPrimeiroTrabalhaEOSegundoDizPorQue(
      {"LOJA-A", "LOJA-B", "Central=1", "-Outro equipamento central ativo: "});
}

TEST(HostsEmConflito, OneMachineCodeTheFirstWorksAndTheSecondSaysWhy) {
  OPrimeiroTrabalhaEOSegundoDizPorQue({"CLONE", "CLONE", "", "-Equipamento CLONE já em uso por "});
}

// A host kept from its machine code's work (another host of that code started before it)
// does no central work, so it keeps no later central from it either: here the first computer
// of a cloned pair is a client, the clone finds the server on this machine, and the third
// computer, set as the central, sends the messages.
TEST(HostsDeUmBanco, AHostKeptFromItsCodeKeepsNoOtherHostFromTheCentralsWork) {
  constexpr int kMensagens = 50;
  Loja loja;
  ASSERT_TRUE(loja.Servidor().Available()) << loja.Servidor().Error();
  ASSERT_TRUE(loja.Smtp().Available()) << loja.Smtp().Error();
  loja.Prepara(kMensagens);
  auto cliente = loja.Computador("CLONE", "Central=0");
  auto clone = loja.Computador("CLONE", "");
  auto central = loja.Computador("LOJA-C", "Central=1");
  ASSERT_FALSE(::testing::Test::HasFailure());
  auto dados = loja.Dados();
  long registrados = 0;
  for (HostProcess* host : {cliente.get(), clone.get(), central.get()}) {
    ASSERT_TRUE(Inicia(*host)) << host->ExitStatus() << "\n" << host->Log();
    ++registrados;
    ASSERT_TRUE(Espera({host}, 30s, [&] { return HostsRegistrados(*dados) == registrados; }))
        << host->Log();
  }

  const bool feito = Espera({cliente.get(), clone.get(), central.get()}, 180s,
                            [&] { return TodasNoGateway(loja.Gateway(), kMensagens); });
  EXPECT_TRUE(feito) << testing::EnviosPorMensagem(loja.Gateway()).size() << " messages sent\n"
                     << central->Log();
  for (HostProcess* host : {cliente.get(), clone.get(), central.get()}) EXPECT_EQ(host->Stop(), 0);

  EXPECT_EQ(testing::ConfereMensagens(*dados, loja.Gateway(), kMensagens).duplicadas, 0);
  EXPECT_NE(clone->Log().find("-Equipamento CLONE já em uso por "), std::string::npos)
      << Linhas(clone->Log(), {"Equipamento ", "central", "batimento", "-Erro"});
  EXPECT_EQ(central->Log().find("-Outro equipamento central ativo: "), std::string::npos)
      << EmVolta(central->Log(), "-Outro equipamento central ativo: ");
  const long idCentral = IdEquipamento(*dados, "LOJA-C");
  EXPECT_EQ(Numero(*dados, "SELECT COUNT(*) FROM VIEW_GRID_AGENDAMENTO " +
                               DoCentralParaOutro(idCentral)),
            0)
      << Agendamentos(*dados, DoCentralParaOutro(idCentral))
      << "client:\n" << Linhas(cliente->Log(), kLinhasDoPapel)
      << "clone:\n" << Linhas(clone->Log(), kLinhasDoPapel)
      << "central:\n" << Linhas(central->Log(), kLinhasDoPapel);
  SemErros(*cliente, "client");
  SemErros(*clone, "clone");
  SemErros(*central, "central");
}

// The central killed while the gateway holds its send of a message (the claim is its own):
// nobody sends that message while the dead host's lease lasts; afterwards the restarted host
// or the other central sends it, once, and every other message once.
struct Queda {
  bool outroCentral;  // a second central takes over; otherwise the same host starts again
};

void AMensagemRetidaSaiUmaVezAposOPrazo(const Queda& caso) {
  constexpr int kMensagens = 20;
  // The gateway holds the first send of the first message until the test lets it go (at the
  // latest when the test ends, before the gateway stops).
  struct Retencao {
    std::mutex mutex;
    std::condition_variable sinal;
    bool retida = false, solta = false;
    void Solta() {
      std::lock_guard<std::mutex> lock(mutex);
      solta = true;
      sinal.notify_all();
    }
  } retencao;
  Loja loja;
  struct AoSair {
    Retencao& r;
    ~AoSair() { r.Solta(); }
  } aoSair{retencao};
  ASSERT_TRUE(loja.Servidor().Available()) << loja.Servidor().Error();
  ASSERT_TRUE(loja.Smtp().Available()) << loja.Smtp().Error();
  loja.Prepara(kMensagens);
  auto dados = loja.Dados();
  const long primeira = Numero(*dados, "SELECT MIN(ID_WHATSAPPMSG) FROM WHATSAPP_MENSAGEM");

  loja.Gateway().Responde([&](const testing::RequisicaoRecebida& r) {
    auto corpo = nlohmann::json::parse(r.Corpo, nullptr, false);
    if (corpo.is_object() && corpo.value("message_custom_id", "") == std::to_string(primeira)) {
      std::unique_lock<std::mutex> lock(retencao.mutex);
      if (!retencao.retida) {
        retencao.retida = true;
        retencao.sinal.notify_all();
        retencao.sinal.wait(lock, [&] { return retencao.solta; });
      }
    }
    return testing::RespostaDeTeste{200, "", testing::kGatewayAceita};
  });

  const std::string instalacao = "Central=1\nReservaPrazo=10";
  auto central = loja.Computador("PRIMEIRO", instalacao, 1);
  auto outro = loja.Computador("SEGUNDO", instalacao, 1);
  ASSERT_FALSE(::testing::Test::HasFailure());
  ASSERT_TRUE(Inicia(*central)) << central->ExitStatus() << "\n" << central->Log();
  {
    std::unique_lock<std::mutex> lock(retencao.mutex);
    ASSERT_TRUE(retencao.sinal.wait_for(lock, 120s, [&] { return retencao.retida; }))
        << central->Log();
  }
  if (caso.outroCentral) {
    ASSERT_TRUE(Inicia(*outro)) << outro->ExitStatus() << "\n" << outro->Log();
    ASSERT_TRUE(Espera({outro.get()}, 30s, [&] { return HostsRegistrados(*dados) == 2; }));
  }
  const std::string chave = "WHATSAPP_MENSAGEM:" + std::to_string(primeira);
  EXPECT_EQ(Numero(*dados, "SELECT COUNT(*) FROM VELKOR_RESERVA WHERE CHAVE = ?", {chave}), 1);
  ::kill(central->Pid(), SIGKILL);
  EXPECT_EQ(central->WaitForExit(30s), -1);
  retencao.Solta();

  HostProcess& quemEnvia = caso.outroCentral ? *outro : *central;
  if (!caso.outroCentral) {
    ASSERT_TRUE(Inicia(*central)) << central->ExitStatus();
  }
  // While the dead host's claim lasts the message stays where it is: unsent, and not sent
  // again. Looked at every 200 ms until the claim has gone (it expired and was taken over).
  bool reservaDoMorto = true;
  while (reservaDoMorto && quemEnvia.WaitForExit(0ms) == -2) {
    const long vigente = Numero(*dados,
                                "SELECT COUNT(*) FROM VELKOR_RESERVA WHERE CHAVE = ? AND "
                                "ATE > CURRENT_TIMESTAMP AND ID_HOST NOT IN (SELECT ID_HOST "
                                "FROM VELKOR_HOST WHERE PID = ?)",
                                {chave, int(quemEnvia.Pid())});
    reservaDoMorto = vigente > 0;
    if (reservaDoMorto) {
      EXPECT_EQ(testing::EnviosPorMensagem(loja.Gateway())[primeira], 1)
          << "sent again while the dead host's claim lasted";
    }
    std::this_thread::sleep_for(200ms);
  }
  const bool feito = Espera({&quemEnvia}, 180s, [&] {
    return Numero(*dados, "SELECT COUNT(*) FROM WHATSAPP_MENSAGEM WHERE ENVIADO = 1") == kMensagens;
  });
  EXPECT_TRUE(feito) << quemEnvia.Log();
  std::this_thread::sleep_for(5s);
  EXPECT_EQ(quemEnvia.Stop(), 0);

  const auto envios = testing::EnviosPorMensagem(loja.Gateway());
  for (const auto& [id, vezes] : envios)
    EXPECT_EQ(vezes, id == primeira ? 2 : 1) << "message " << id << " (the held one, " << primeira
                                             << ", once by the dead host and once after its lease)";
  testing::ConfereMensagens(*dados, loja.Gateway(), kMensagens);
  const std::string log = quemEnvia.Log();
  if (caso.outroCentral) {
    EXPECT_NE(log.find("-Outro equipamento central ativo: "), std::string::npos);
    EXPECT_NE(log.find("assume as tarefas do central;"), std::string::npos) << log;
  } else {
    // Started again on the same machine, it knows its predecessor is gone by its pid.
    EXPECT_NE(log.find("-Host encerrado desta máquina esquecido (pid "), std::string::npos)
        << log;
    EXPECT_EQ(log.find("-Equipamento PRIMEIRO já em uso por "), std::string::npos) << log;
  }
}

TEST(CentralMorto, AnotherCentralSendsTheHeldMessageOnceAfterTheLease) {
  AMensagemRetidaSaiUmaVezAposOPrazo({true});
}

TEST(CentralMorto, TheHostStartedAgainSendsTheHeldMessageOnceAfterTheLease) {
  AMensagemRetidaSaiUmaVezAposOPrazo({false});
}

}  // namespace
}  // namespace velkor
