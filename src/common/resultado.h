#pragma once
// The result of an operation that may not happen: done, refused (an expected "no": nothing
// to do, a switch off, a peer that answers "fail"), held back (a refusal that leaves work
// undone: pending messages with the gateway off, a row whose operation said no; its reason
// names the setting or row) or failed (an error the handler frame or a verification rule
// caught and logged). [[nodiscard]] on the type makes every call that
// returns it by value warn when its result is dropped, also through a function pointer or a
// std::function; a caller that has nothing to do with it says so with static_cast<void> and a
// comment.

#include <string>
#include <utility>

namespace velkor {

class [[nodiscard]] Resultado {
 public:
  static Resultado Feito() { return Resultado(Estado::Feito, {}); }
  static Resultado Recusado(std::string motivo = {}) {
    return Resultado(Estado::Recusado, std::move(motivo));
  }
  static Resultado Falha(std::string erro) { return Resultado(Estado::Falhou, std::move(erro)); }
  static Resultado Impedido(std::string motivo) {
    return Resultado(Estado::Impedido, std::move(motivo));
  }
  // Feito when it happened, else refused without a reason of its own (logged where it arose).
  static Resultado De(bool feito) { return feito ? Feito() : Recusado(); }

  bool FoiFeito() const { return estado_ == Estado::Feito; }
  bool Falhou() const { return estado_ == Estado::Falhou; }
  // Refused with work left undone.
  bool Impediu() const { return estado_ == Estado::Impedido; }
  // Whether the service should show it: a failure, or work left undone.
  bool DeixouTrabalho() const { return Falhou() || Impediu(); }
  explicit operator bool() const { return FoiFeito(); }
  // Why it was refused, or the failure's message; empty when done.
  const std::string& Motivo() const { return motivo_; }

 private:
  enum class Estado { Feito, Recusado, Impedido, Falhou };
  Resultado(Estado estado, std::string motivo) : estado_(estado), motivo_(std::move(motivo)) {}

  Estado estado_;
  std::string motivo_;
};

}  // namespace velkor
