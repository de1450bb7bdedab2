/*
 * Builds the Host and Machine role lines. The host is asked for its status over the control
 * socket. A JSON answer gives the running line from its services, and also the role line when it
 * carries a machine member. Otherwise the role comes from the database's presence rows, turned
 * into the same status-answer JSON, so one RoleCheck reads either source. A host that does not
 * answer is a warning, not a failure.
 */
#include "doctor/host.h"

#include <nlohmann/json.hpp>

#include <exception>
#include <optional>

#include "common/folders.h"
#include "common/machine.h"
#include "common/utf8.h"
#include "service/control_client.h"
#include "service/status_view.h"
#include "session/equipamento.h"
#include "session/presenca.h"

namespace velkor {
namespace {

using ordered_json = nlohmann::ordered_json;

// The host answers status at once; a host that takes longer is as good as gone here.
constexpr int kAnswerMs = 3000;

// The running host's status answer; nothing when no host answers on the socket.
std::optional<ordered_json> HostStatus() {
  const std::optional<std::string> answer =
      EnviaPedidoControle(CaminhoSocketControle(), "status", kAnswerMs);
  // An answer starting "error:", or one that is not JSON, counts as no host.
  if (!answer || StartsWith(*answer, "error:")) return std::nullopt;
  try {
    ordered_json status = ordered_json::parse(*answer);
    // A bare array of services is wrapped, so later code can read a "services" member either way.
    if (status.is_array()) status = ordered_json{{"services", status}};  // an older host
    return status;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The member's text; empty when it is missing or null.
std::string TextOf(const ordered_json& object, const char* member) {
  const auto found = object.find(member);
  // A member of another type, such as a number or null, also gives empty text.
  return found != object.end() && found->is_string() ? found->get<std::string>() : "";
}

// What holds a service back: not running, or failing tick after tick.
std::string ServiceTrouble(const ordered_json& service) {
  const std::string name = service.value("service", "?");
  const std::string state = service.value("state", "?");
  // Any state other than running is trouble by itself. The failure count matters only for running
  // services.
  if (state != "running") return name + " is " + state;
  const int failed = service.value("failedInARow", 0);
  if (failed == 0) return "";
  // 1 gives "1 failed tick in a row"; 3 gives "3 failed ticks in a row".
  std::string trouble = name + ": " + std::to_string(failed) + " failed tick" +
                        (failed == 1 ? "" : "s") + " in a row";
  const std::string error = TextOf(service, "lastError");
  if (!error.empty()) trouble += " (" + error + ")";
  return trouble;
}

Check RunningHost(const ordered_json& status) {
  // at throws when "services" is missing, and the Host guard turns that into a failed line.
  const ordered_json& services = status.at("services");
  int running = 0;
  std::string troubles;
  for (const ordered_json& service : services) {
    // The comparison's bool adds as 0 or 1.
    running += service.value("state", "") == "running";
    const std::string trouble = ServiceTrouble(service);
    if (!trouble.empty()) troubles += (troubles.empty() ? "" : "; ") + trouble;
  }
  // The figure reads like "running: 4 of 5 services running", with troubles appended after it.
  Check check = Ok("Host", "running: " + std::to_string(running) + " of " +
                               std::to_string(services.size()) + " services running");
  if (!troubles.empty()) {
    check.figure += "; " + troubles;
    check.Worsen(CheckStatus::Warn,
                 "start a stopped or paused service with `VelkorServiceRDW ctl start NAME`; the "
                 "log tells why ticks fail (grep '[NAME]')");
  }
  return check;
}

Check HostCheck(const std::optional<ordered_json>& status) {
  if (status) return RunningHost(*status);
  return Warn(
      "Host",
      "not running on this installation (nothing answers on " + CaminhoSocketControle() + ")",
      "start it: `systemctl start VelkorServiceRDW` where its units are installed, "
      "else `VelkorServiceRDW --exec-dir " +
          PastaExec() + "`");
}

// The machine and the hosts as a host of this machine would see them in the database.
ordered_json PresenceFromDatabase(DoctorContext& context) {
  // The role is worked out from the main database's parameters as a host on this machine would do
  // it. Presence is then read with this machine's code.
  const PapelEquipamento papel = PapelDoEquipamento(context.Dados().Params());
  const SituacaoPresenca presenca =
      LePresenca(context.Dados(), CodigoEquipamento(), papel.central, papel.motivo);
  // Presence becomes status-answer JSON and is parsed back, so RoleCheck sees one shape from both
  // sources.
  return ordered_json::parse(StatusAnswer({}, presenca));
}

std::string HostText(const ordered_json& host) {
  return host.value("name", "?") + " (code " + host.value("code", "?") + ", pid " +
         std::to_string(host.value("pid", 0)) + ", " + host.value("execDir", "?") + ") " +
         (host.value("central", false) ? "central" : "client") +
         (host.value("live", false) ? ", live" : ", not live");
}

Check RoleCheck(const ordered_json& presence) {
  const ordered_json& machine = presence.at("machine");
  std::string figure = machine.value("role", "?") + ": " + machine.value("reason", "") +
                       " (machine " + machine.value("name", "?") + ", code " +
                       machine.value("code", "?") + "); other hosts: ";
  std::string others;
  for (const ordered_json& host : presence.at("hosts"))
    others += (others.empty() ? "" : "; ") + HostText(host);
  Check check = Ok("Machine role", figure + (others.empty() ? "none" : others));
  // An unknown role, a machine note and a presence warning each raise the line to a warning.
  // Worsen joins the advice of each one.
  if (machine.value("role", "") == "unknown")
    check.Worsen(CheckStatus::Warn, "the host has not reached the database yet; see its log");
  if (const std::string note = TextOf(machine, "note"); !note.empty()) {
    check.figure += "; " + note;
    check.Worsen(CheckStatus::Warn,
                 "give each installation its own [INSTALACAO] CodigoEquipamento in Config.ini");
  }
  if (const std::string warning = TextOf(presence, "warning"); !warning.empty()) {
    check.figure += "; " + warning;
    check.Worsen(CheckStatus::Warn,
                 "start the host on the machine that holds the database, or set "
                 "[INSTALACAO] Central=1 in that machine's Config.ini");
  }
  return check;
}

}  // namespace

void CheckHost(DoctorContext& context, Checklist& checks) {
  const std::optional<ordered_json> status = HostStatus();
  checks.push_back(HostCheck(status));
  // The running host's view is preferred. A host answer without "machine" falls back to the
  // database, and without DADOS open the role is not checked.
  if (status && status->contains("machine")) {
    checks.push_back(RoleCheck(*status));
  } else if (!context.DadosOpen()) {
    checks.push_back(NotChecked("Machine role"));
  } else {
    try {
      checks.push_back(RoleCheck(PresenceFromDatabase(context)));
    } catch (const std::exception& e) {
      // A presence read that throws is only a warning, because the host adds its tables when it
      // first starts.
      checks.push_back(Warn("Machine role", std::string("the hosts cannot be read: ") + e.what(),
                            "start the host once: it adds its tables to the database"));
    }
  }
}

}  // namespace velkor
