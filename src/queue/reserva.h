#pragma once
// One worker per piece of work, across threads and machines. Before a schedule row's handler
// runs, or a WhatsApp message is sent, the worker claims it in VELKOR_RESERVA: the key is
// unique, so one insert wins and every other host and thread is told "not mine" (not an
// error). A claim lasts a lease (PrazoReserva) that the host's heartbeat renews while the
// work goes on, so no transaction stays open over a long job; the claim of a host that died
// expires and the work is taken up again. The claim goes when its owner does.

#include <cstdint>
#include <optional>
#include <string>

namespace velkor {

class Connection;

class Reserva {
 public:
  // Claims the key for this host and thread; nullopt when a claim of someone else still
  // holds it (dono then says whose, and until when). A claim whose lease ran out is taken
  // over. Database failures raise.
  [[nodiscard]] static std::optional<Reserva> Toma(Connection& connection, const std::string& chave,
                                                   std::string& dono);

  Reserva(Reserva&& other) noexcept;
  Reserva& operator=(Reserva&&) = delete;
  Reserva(const Reserva&) = delete;
  Reserva& operator=(const Reserva&) = delete;
  // Releases the claim if it is still this owner's (a failure to release leaves it to
  // expire).
  ~Reserva();

  const std::string& Chave() const { return chave_; }

 private:
  Reserva(Connection& connection, std::string chave, std::string dono)
      : connection_(&connection), chave_(std::move(chave)), dono_(std::move(dono)) {}
  Connection* connection_;
  std::string chave_;
  std::string dono_;  // a worker that outlived its lease never releases its successor's claim
};

// The keys of the kinds of work: "TAREFA_AGENDAMENTO:<id>", "WHATSAPP_MENSAGEM:<id>".
std::string ChaveDoAgendamento(std::int32_t idAgendamento);
std::string ChaveDaMensagemWhatsapp(std::int32_t idMensagem);

// The heartbeat's part: lets go the claims whose release failed (the database was away) and
// extends by a lease the claims this process still holds; a claim whose owner is gone is
// never extended, so it ends with its lease at the latest.
void RenovaReservas(Connection& connection, std::int32_t idHost);

}  // namespace velkor
