#include "session/presenca.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <mutex>
#include <set>

#include "common/config_ini.h"
#include "common/folders.h"
#include "common/log.h"
#include "common/machine.h"
#include "common/utf8.h"
#include "data/database_utils.h"
#include "data/instalacao.h"
#include "db/connection.h"

namespace velkor {
namespace {

constexpr int kPrazoPadrao = 60;
constexpr int kSegundosVistoRecente = 3600;     // hosts shown as "seen lately"
constexpr int kSegundosAteEsquecer = 7 * 86400;  // rows of hosts long gone are removed

std::mutex guarda;
SituacaoPresenca situacao;  // guarded

std::string PrimeiraLinha(const char* path) {
  std::ifstream file(path);
  std::string line;
  std::getline(file, line);
  return Trim(line);
}

std::string SemTracos(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), '-'), text.end());
  return text;
}

// The machine, its boot and this process's pid namespace: two hosts with one code on
// different machines (a cloned disk) or in one machine's containers tell apart by it, and
// hosts that share it see each other's pids, so a dead one among them is known at once.
std::string MaquinaEBoot() {
  std::string maquina = PrimeiraLinha("/etc/machine-id").substr(0, 32);
  std::string boot = SemTracos(PrimeiraLinha("/proc/sys/kernel/random/boot_id")).substr(0, 32);
  struct stat ns {};
  std::string pids = ::stat("/proc/self/ns/pid", &ns) == 0 ? std::to_string(ns.st_ino) : "";
  return (maquina + "/" + boot + "/" + pids).substr(0, 80);
}

bool ProcessoVivo(std::int64_t pid) {
  return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH);
}

// Rows of hosts of this machine whose process is gone (killed, crashed) need not wait for
// their lease: their claims are let go at once, so a host started again, or another one of
// this machine, takes the work up without a lease's pause.
void EsqueceHostsMortosDestaMaquina(Connection& connection, std::int32_t esteHost) {
  Dataset rows = connection.Select(
      "SELECT ID_HOST, PID FROM VELKOR_HOST WHERE MAQUINA = ? AND ID_HOST <> ?",
      {MaquinaEBoot(), esteHost});
  for (rows.First(); !rows.Eof(); rows.Next()) {
    const std::int64_t pid = rows.FieldByName("PID").AsInteger();
    if (ProcessoVivo(pid)) continue;
    const std::int64_t id = rows.FieldByName("ID_HOST").AsInteger();
    Connection::Transaction juntos(connection);
    connection.Execute("DELETE FROM VELKOR_RESERVA WHERE ID_HOST = ?", {id});
    connection.Execute("DELETE FROM VELKOR_HOST WHERE ID_HOST = ?", {id});
    juntos.Commit();
    AdicionaLog("-Host encerrado desta máquina esquecido (pid " + std::to_string(pid) +
                "): suas reservas foram liberadas;");
  }
}

DateTime Momento(const Variant& value) { return value.IsNull() ? DateTime{} : value.AsDateTime(); }

bool IniciouAntes(const HostVisto& a, const HostVisto& b) {
  return a.inicio != b.inicio ? a.inicio < b.inicio : a.id < b.id;
}

std::vector<HostVisto> HostsVistos(Connection& connection, std::int32_t esteHost) {
  Dataset rows = connection.Select(
      "SELECT ID_HOST, PC_CODIGO, PC_NOME, MAQUINA, PID, PASTA_EXEC, CENTRAL, PAPEL, INICIO, "
      "VISTO, IIF(VISTO > DATEADD(SECOND, ?, CURRENT_TIMESTAMP), 1, 0) AS VIVO "
      "FROM VELKOR_HOST WHERE VISTO > DATEADD(SECOND, ?, CURRENT_TIMESTAMP) "
      "ORDER BY INICIO, ID_HOST",
      // The engine cannot type a negated parameter (-?): the seconds go back as numbers.
      {-PrazoReserva(), -kSegundosVistoRecente});
  std::vector<HostVisto> hosts;
  for (rows.First(); !rows.Eof(); rows.Next()) {
    HostVisto h;
    h.id = static_cast<std::int32_t>(rows.FieldByName("ID_HOST").AsInteger());
    h.codigo = rows.FieldByName("PC_CODIGO").AsString();
    h.nome = rows.FieldByName("PC_NOME").AsString();
    h.maquina = rows.FieldByName("MAQUINA").AsString();
    h.pid = static_cast<std::int32_t>(rows.FieldByName("PID").AsInteger());
    h.pastaExec = rows.FieldByName("PASTA_EXEC").AsString();
    h.central = rows.FieldByName("CENTRAL").AsInteger() == 1;
    h.papel = rows.FieldByName("PAPEL").AsString();
    h.inicio = Momento(rows.FieldByName("INICIO"));
    h.visto = Momento(rows.FieldByName("VISTO"));
    h.esteHost = h.id == esteHost;
    h.vivo = h.esteHost || rows.FieldByName("VIVO").AsInteger() == 1;
    hosts.push_back(std::move(h));
  }
  return hosts;
}

// Who was first among the live hosts: with this code, and among the centrals.
void Arbitra(SituacaoPresenca& s) {
  auto este = std::find_if(s.hosts.begin(), s.hosts.end(),
                           [](const HostVisto& h) { return h.esteHost; });
  s.mesmoCodigo.reset();
  s.central.reset();
  std::vector<const HostVisto*> vivos;
  for (const HostVisto& h : s.hosts)
    if (h.vivo) vivos.push_back(&h);
  std::sort(vivos.begin(), vivos.end(),
            [](const HostVisto* a, const HostVisto* b) { return IniciouAntes(*a, *b); });
  std::set<std::string> codigos;  // of the live hosts that do their code's work
  for (const HostVisto* h : vivos) {
    if (!h->esteHost && este != s.hosts.end() && h->codigo == s.codigo && IniciouAntes(*h, *este) &&
        !s.mesmoCodigo)
      s.mesmoCodigo = *h;
    // A host that does no work of its code is no central either: the central is the first
    // central among the others.
    if (!codigos.insert(h->codigo).second) continue;
    if (h->central && !s.central) s.central = *h;
  }
}

void LogMudancas(const SituacaoPresenca& antes, const SituacaoPresenca& agora) {
  if (agora.mesmoCodigo && (!antes.mesmoCodigo || antes.mesmoCodigo->id != agora.mesmoCodigo->id))
    AdicionaLog("-Equipamento " + agora.codigo + " já em uso por " +
                DescreveHost(*agora.mesmoCodigo) +
                ": este host não executa tarefas deste equipamento (defina "
                "[INSTALACAO] CodigoEquipamento em Config.ini para distingui-los);");
  if (!agora.mesmoCodigo && antes.mesmoCodigo)
    AdicionaLog("-Equipamento " + agora.codigo + " livre: este host volta a executar tarefas;");
  const bool outroCentral = agora.querCentral && agora.central && !agora.central->esteHost;
  const bool antesOutroCentral = antes.querCentral && antes.central && !antes.central->esteHost;
  if (outroCentral && (!antesOutroCentral || antes.central->id != agora.central->id))
    AdicionaLog("-Outro equipamento central ativo: " + DescreveHost(*agora.central) +
                "; este host (" + NomeMaquina() + ") não executa tarefas do central;");
  if (!outroCentral && antesOutroCentral && agora.EhCentral())
    AdicionaLog("-Este host (" + NomeMaquina() + ") assume as tarefas do central;");
}

void Publica(SituacaoPresenca nova) {
  std::lock_guard<std::mutex> lock(guarda);
  LogMudancas(situacao, nova);
  situacao = std::move(nova);
}

}  // namespace

std::string DescreveHost(const HostVisto& host) {
  return host.nome + " (código " + host.codigo + ", pid " + std::to_string(host.pid) + ", " +
         host.pastaExec + ")";
}

int PrazoReserva() {
  auto prazo = ParametroIniLimite("INSTALACAO", "ReservaPrazo", kPrazoPadrao);
  return static_cast<int>(std::clamp<std::uint64_t>(prazo, 10, 3600));
}

PresencaHost& PresencaHost::DoProcesso() {
  static PresencaHost presenca;
  return presenca;
}

void PresencaHost::Registra(Connection& connection, const std::string& codigo, bool central,
                            const std::string& papel) {
  GaranteTabelasDoHost(connection);
  const std::int32_t id = NovoID(connection, "GEN_ID_VELKOR_HOST", 1);
  connection.Execute(
      "INSERT INTO VELKOR_HOST (ID_HOST, PC_CODIGO, PC_NOME, MAQUINA, PID, PASTA_EXEC, CENTRAL, "
      "PAPEL, INICIO, VISTO) VALUES (?, ?, ?, ?, ?, ?, ?, ?, CURRENT_TIMESTAMP, "
      "CURRENT_TIMESTAMP)",
      {id, codigo, NomeMaquina().substr(0, 100), MaquinaEBoot(), static_cast<int>(getpid()),
       PastaExec().substr(0, 1000), central ? 1 : 0, papel.substr(0, 300)});
  {
    std::lock_guard<std::mutex> lock(guarda);
    situacao = SituacaoPresenca{};
    situacao.idHost = id;
    situacao.codigo = codigo;
  }
  Batida(connection, central, papel);  // which forgets this machine's dead hosts first
}

void PresencaHost::Batida(Connection& connection, bool central, const std::string& papel) {
  SituacaoPresenca nova = Situacao();
  if (nova.idHost == 0) return;
  connection.Execute(
      "UPDATE VELKOR_HOST SET VISTO = CURRENT_TIMESTAMP, CENTRAL = ?, PAPEL = ? WHERE ID_HOST = ?",
      {central ? 1 : 0, papel.substr(0, 300), nova.idHost});
  connection.Execute("DELETE FROM VELKOR_HOST WHERE VISTO < DATEADD(SECOND, ?, CURRENT_TIMESTAMP)",
                     {-kSegundosAteEsquecer});
  EsqueceHostsMortosDestaMaquina(connection, nova.idHost);
  nova.registrado = true;
  nova.querCentral = central;
  nova.papel = papel;
  nova.hosts = HostsVistos(connection, nova.idHost);
  Arbitra(nova);
  Publica(std::move(nova));
}

void PresencaHost::Encerra(Connection& connection) {
  std::int32_t id = Situacao().idHost;
  {
    std::lock_guard<std::mutex> lock(guarda);
    situacao = SituacaoPresenca{};
  }
  if (id != 0) connection.Execute("DELETE FROM VELKOR_HOST WHERE ID_HOST = ?", {id});
}

SituacaoPresenca LePresenca(Connection& connection, const std::string& codigo, bool central,
                            const std::string& papel) {
  SituacaoPresenca s;
  s.registrado = true;
  s.codigo = codigo;
  s.querCentral = central;
  s.papel = papel;
  s.hosts = HostsVistos(connection, 0);
  // A live host of this installation (a `tick`, a host that does not answer) is this one.
  const std::string maquina = MaquinaEBoot(), pasta = PastaExec().substr(0, 1000);
  for (HostVisto& h : s.hosts) {
    if (!h.vivo || h.maquina != maquina || h.pastaExec != pasta) continue;
    h.esteHost = true;
    s.idHost = h.id;
    break;
  }
  Arbitra(s);
  return s;
}

SituacaoPresenca PresencaHost::Situacao() const {
  std::lock_guard<std::mutex> lock(guarda);
  return situacao;
}

}  // namespace velkor
