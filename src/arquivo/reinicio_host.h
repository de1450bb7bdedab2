#pragma once
// Restarting the host once its executable has been replaced, so that the new version runs.
// The host process that systemd runs restarts itself (it ends after its running ticks and
// systemd starts it again); any other process asks systemd to restart the host's unit.

#include <functional>
#include <string>

namespace velkor {

// Name of the host's own systemd unit.
inline constexpr const char* kUnidadeHost = "VelkorServiceRDW.service";

// Exit code of a host that ends to be started again with a new executable; the unit's
// Restart=on-failure brings it back.
inline constexpr int kSaidaParaReinicio = 75;

// How the running host restarts itself; true when it will. Set by the host that systemd
// runs, for the duration of its run.
using ReinicioProprio = std::function<bool()>;
void DefineReinicioProprio(ReinicioProprio reinicio);

// Asks for the host to be restarted after its running ticks. `como` says how, or why it
// could not be asked (no systemd, systemctl refused); false then, and someone must
// restart it.
[[nodiscard]] bool PedeReinicioDoHost(std::string& como);

}  // namespace velkor
