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
  return a.Inicio != b.Inicio ? a.Inicio < b.Inicio : a.Id < b.Id;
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
    h.Id = static_cast<std::int32_t>(rows.FieldByName("ID_HOST").AsInteger());
    h.Codigo = rows.FieldByName("PC_CODIGO").AsString();
    h.Nome = rows.FieldByName("PC_NOME").AsString();
    h.Maquina = rows.FieldByName("MAQUINA").AsString();
    h.Pid = static_cast<std::int32_t>(rows.FieldByName("PID").AsInteger());
    h.PastaExec = rows.FieldByName("PASTA_EXEC").AsString();
    h.Central = rows.FieldByName("CENTRAL").AsInteger() == 1;
    h.Papel = rows.FieldByName("PAPEL").AsString();
    h.Inicio = Momento(rows.FieldByName("INICIO"));
    h.Visto = Momento(rows.FieldByName("VISTO"));
    h.EsteHost = h.Id == esteHost;
    h.Vivo = h.EsteHost || rows.FieldByName("VIVO").AsInteger() == 1;
    hosts.push_back(std::move(h));
  }
  return hosts;
}

// Who was first among the live hosts: with this code, and among the centrals.
void Arbitra(SituacaoPresenca& s) {
  auto este = std::find_if(s.Hosts.begin(), s.Hosts.end(),
                           [](const HostVisto& h) { return h.EsteHost; });
  s.MesmoCodigo.reset();
  s.Central.reset();
  std::vector<const HostVisto*> vivos;
  for (const HostVisto& h : s.Hosts)
    if (h.Vivo) vivos.push_back(&h);
  std::sort(vivos.begin(), vivos.end(),
            [](const HostVisto* a, const HostVisto* b) { return IniciouAntes(*a, *b); });
  std::set<std::string> codigos;  // of the live hosts that do their code's work
  for (const HostVisto* h : vivos) {
    if (!h->EsteHost && este != s.Hosts.end() && h->Codigo == s.Codigo && IniciouAntes(*h, *este) &&
        !s.MesmoCodigo)
      s.MesmoCodigo = *h;
    // A host that does no work of its code is no central either: the central is the first
    // central among the others.
    if (!codigos.insert(h->Codigo).second) continue;
    if (h->Central && !s.Central) s.Central = *h;
  }
}

void LogMudancas(const SituacaoPresenca& antes, const SituacaoPresenca& agora) {
  if (agora.MesmoCodigo && (!antes.MesmoCodigo || antes.MesmoCodigo->Id != agora.MesmoCodigo->Id))
    AdicionaLog("-Equipamento " + agora.Codigo + " já em uso por " +
                DescreveHost(*agora.MesmoCodigo) +
                ": este host não executa tarefas deste equipamento (defina "
                "[INSTALACAO] CodigoEquipamento em Config.ini para distingui-los);");
  if (!agora.MesmoCodigo && antes.MesmoCodigo)
    AdicionaLog("-Equipamento " + agora.Codigo + " livre: este host volta a executar tarefas;");
  const bool outroCentral = agora.QuerCentral && agora.Central && !agora.Central->EsteHost;
  const bool antesOutroCentral = antes.QuerCentral && antes.Central && !antes.Central->EsteHost;
  if (outroCentral && (!antesOutroCentral || antes.Central->Id != agora.Central->Id))
    AdicionaLog("-Outro equipamento central ativo: " + DescreveHost(*agora.Central) +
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
  return host.Nome + " (código " + host.Codigo + ", pid " + std::to_string(host.Pid) + ", " +
         host.PastaExec + ")";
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
    situacao.IdHost = id;
    situacao.Codigo = codigo;
  }
  Batida(connection, central, papel);  // which forgets this machine's dead hosts first
}

void PresencaHost::Batida(Connection& connection, bool central, const std::string& papel) {
  SituacaoPresenca nova = Situacao();
  if (nova.IdHost == 0) return;
  connection.Execute(
      "UPDATE VELKOR_HOST SET VISTO = CURRENT_TIMESTAMP, CENTRAL = ?, PAPEL = ? WHERE ID_HOST = ?",
      {central ? 1 : 0, papel.substr(0, 300), nova.IdHost});
  connection.Execute("DELETE FROM VELKOR_HOST WHERE VISTO < DATEADD(SECOND, ?, CURRENT_TIMESTAMP)",
                     {-kSegundosAteEsquecer});
  EsqueceHostsMortosDestaMaquina(connection, nova.IdHost);
  nova.Registrado = true;
  nova.QuerCentral = central;
  nova.Papel = papel;
  nova.Hosts = HostsVistos(connection, nova.IdHost);
  Arbitra(nova);
  Publica(std::move(nova));
}

void PresencaHost::Encerra(Connection& connection) {
  std::int32_t id = Situacao().IdHost;
  {
    std::lock_guard<std::mutex> lock(guarda);
    situacao = SituacaoPresenca{};
  }
  if (id != 0) connection.Execute("DELETE FROM VELKOR_HOST WHERE ID_HOST = ?", {id});
}

SituacaoPresenca LePresenca(Connection& connection, const std::string& codigo, bool central,
                            const std::string& papel) {
  SituacaoPresenca s;
  s.Registrado = true;
  s.Codigo = codigo;
  s.QuerCentral = central;
  s.Papel = papel;
  s.Hosts = HostsVistos(connection, 0);
  // A live host of this installation (a `tick`, a host that does not answer) is this one.
  const std::string maquina = MaquinaEBoot(), pasta = PastaExec().substr(0, 1000);
  for (HostVisto& h : s.Hosts) {
    if (!h.Vivo || h.Maquina != maquina || h.PastaExec != pasta) continue;
    h.EsteHost = true;
    s.IdHost = h.Id;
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
