/*
 * Keeps one worker per key through a row in VELKOR_RESERVA whose ATE column ends its lease. Toma
 * first inserts the row, then tries to take over a row whose lease ran out, and otherwise reports
 * who holds it. Every claim this process holds goes into a process-wide registry. RenovaReservas
 * reads that registry on each heartbeat to extend the leases and to retry failed releases. The
 * destructor takes the key out of the registry and deletes the row only while DONO is still this
 * owner.
 */
#include "queue/reserva.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <utility>

#include "common/machine.h"
#include "common/utf8.h"
#include "db/connection.h"
#include "db/database_error.h"
#include "session/presenca.h"

namespace velkor {
namespace {

// The claims this process holds now (renewed by the heartbeat), and those whose release
// failed (the database away): released at the next beat, so a claim never outlives its
// work by more than a beat while the host lives, nor is it renewed once its owner is gone.
struct ReservasDoProcesso {
  // Guards both maps. RenovaReservas copies them under this mutex and runs its SQL without it, so
  // a slow database never blocks Toma or a destructor.
  std::mutex mutex;
  std::map<std::string, std::string> mantidas;  // key -> owner
  // Key -> owner of each claim whose DELETE threw; the next beat deletes them with that same
  // owner.
  std::map<std::string, std::string> aLiberar;
};
ReservasDoProcesso& Registro() {
  static ReservasDoProcesso registro;
  return registro;
}
// Dropping a pending release matters when the same owner string takes the key again; otherwise the
// next beat would delete the fresh claim.
void Guarda(const std::string& chave, const std::string& dono) {
  std::lock_guard<std::mutex> lock(Registro().mutex);
  Registro().mantidas[chave] = dono;
  Registro().aLiberar.erase(chave);
}

// The owner string names the machine, the equipment code, the pid and the kernel thread id, so
// each thread claims under its own name. It is cut to its first 300 bytes.
std::string EsteDono() {
  const SituacaoPresenca presenca = PresencaHost::DoProcesso().Situacao();
  std::string codigo = presenca.codigo.empty() ? CodigoEquipamento() : presenca.codigo;
  return (NomeMaquina() + " (código " + codigo + ", pid " + std::to_string(getpid()) +
          ", thread " + std::to_string(::syscall(SYS_gettid)) + ")")
      .substr(0, 300);
}

// Takes over a claim whose lease ran out; true when this statement did it.
bool TomaVencida(Connection& connection, const std::string& chave, std::int32_t idHost,
                 const std::string& dono, int prazo) {
  // Only an expired row matches. Once one statement moves ATE into the future, another finds no
  // match, so of racing hosts only one sees a count of 1.
  return connection.Execute(
             "UPDATE VELKOR_RESERVA SET ID_HOST = ?, DONO = ?, "
             "ATE = DATEADD(SECOND, ?, CURRENT_TIMESTAMP) "
             "WHERE CHAVE = ? AND ATE < CURRENT_TIMESTAMP",
             {idHost, dono, prazo, chave}) == 1;
}

std::string DonoAtual(Connection& connection, const std::string& chave) {
  Dataset rows = connection.Select(
      "SELECT DONO, ATE FROM VELKOR_RESERVA WHERE CHAVE = ?", {chave});
  // The row may be gone by now if it was released between the failed takeover and this read.
  if (rows.IsEmpty()) return "ninguém";
  rows.First();
  return rows.FieldByName("DONO").AsString() + " até " +
         FormatDateTime("dd/MM/yyyy hh:mm:ss", rows.FieldByName("ATE").AsDateTime());
}

}  // namespace

// The insert succeeds only when no row exists for the key, since CHAVE is unique. The takeover is
// tried only after a duplicate-key error.
std::optional<Reserva> Reserva::Toma(Connection& connection, const std::string& chave,
                                     std::string& dono) {
  const std::int32_t idHost = PresencaHost::DoProcesso().Situacao().idHost;
  const std::string eu = EsteDono();
  const int prazo = PrazoReserva();
  try {
    connection.Execute(
        "INSERT INTO VELKOR_RESERVA (CHAVE, ID_HOST, DONO, ATE) "
        "VALUES (?, ?, ?, DATEADD(SECOND, ?, CURRENT_TIMESTAMP))",
        {chave, idHost, eu, prazo});
    // Registered before returning, so the next beat already extends this lease.
    Guarda(chave, eu);
    return Reserva(connection, chave, eu);
  } catch (const DatabaseError& e) {
    // Only a duplicate key falls through to the takeover; any other database error reaches the
    // caller.
    if (!e.IsUniqueViolation()) throw;
  }
  if (TomaVencida(connection, chave, idHost, eu, prazo)) {
    Guarda(chave, eu);
    return Reserva(connection, chave, eu);
  }
  // Neither step worked, so someone else holds a live claim. dono reports it as "owner até
  // dd/MM/yyyy hh:mm:ss".
  dono = DonoAtual(connection, chave);
  return std::nullopt;
}

// Nulling the source's connection makes its destructor return at once, so the claim is released
// once, by the last holder.
Reserva::Reserva(Reserva&& other) noexcept
    : connection_(std::exchange(other.connection_, nullptr)),
      chave_(std::move(other.chave_)),
      dono_(std::move(other.dono_)) {}

// Leaves the registry first, so no later beat extends this lease. DONO in the DELETE spares a row
// that another worker took over after this lease ran out.
Reserva::~Reserva() {
  if (!connection_) return;
  {
    std::lock_guard<std::mutex> lock(Registro().mutex);
    Registro().mantidas.erase(chave_);
  }
  try {
    connection_->Execute("DELETE FROM VELKOR_RESERVA WHERE CHAVE = ? AND DONO = ?",
                         {chave_, dono_});
  } catch (const std::exception&) {
    // The database went away: the next heartbeat lets it go (the lease, if none comes).
    std::lock_guard<std::mutex> lock(Registro().mutex);
    // A destructor cannot let the error out. The key waits here for the heartbeat's retry, or the
    // lease ends it.
    Registro().aLiberar[chave_] = dono_;
  }
}

// For example, 42 gives "TAREFA_AGENDAMENTO:42".
std::string ChaveDoAgendamento(std::int32_t idAgendamento) {
  return "TAREFA_AGENDAMENTO:" + std::to_string(idAgendamento);
}

std::string ChaveDaMensagemWhatsapp(std::int32_t idMensagem) {
  return "WHATSAPP_MENSAGEM:" + std::to_string(idMensagem);
}

// Releases run before renewals. An exception from any statement ends the beat's work and leaves
// the rest to the next beat. The host id is not used.
void RenovaReservas(Connection& connection, std::int32_t /*idHost*/) {
  std::map<std::string, std::string> mantidas, aLiberar;
  {
    std::lock_guard<std::mutex> lock(Registro().mutex);
    mantidas = Registro().mantidas;
    aLiberar = Registro().aLiberar;
  }
  for (const auto& [chave, dono] : aLiberar) {
    connection.Execute("DELETE FROM VELKOR_RESERVA WHERE CHAVE = ? AND DONO = ?", {chave, dono});
    std::lock_guard<std::mutex> lock(Registro().mutex);
    auto it = Registro().aLiberar.find(chave);
    // Erased only if the entry still has the same owner, since a Guarda or a newer failed release
    // may have changed it after the copy.
    if (it != Registro().aLiberar.end() && it->second == dono) Registro().aLiberar.erase(it);
  }
  // DONO in the WHERE keeps this host from extending a claim that another worker took over.
  for (const auto& [chave, dono] : mantidas)
    connection.Execute(
        "UPDATE VELKOR_RESERVA SET ATE = DATEADD(SECOND, ?, CURRENT_TIMESTAMP) "
        "WHERE CHAVE = ? AND DONO = ?",
        {PrazoReserva(), chave, dono});
}

}  // namespace velkor
