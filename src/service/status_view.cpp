/*
 * Builds the host's one-line JSON answer to "status" and turns such an answer back into text for
 * `ctl status`. StatusAnswer assembles the machine, the other hosts, the warning and the services
 * through Maquina, Host, Aviso and Objeto. PrintStatus parses the line and checks every service
 * through Linhas, which throws on any missing or mistyped member. It writes the machine lines into
 * a buffer first, so nothing reaches the output until the whole answer has been read. A bare
 * array, as an older host sends, is still accepted and shown without machine lines.
 */
#include "service/status_view.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <sstream>
#include <stdexcept>

#include "common/clock.h"
#include "common/json_texto.h"
#include "common/machine.h"
#include "common/utf8.h"
#include "service/tabela_texto.h"

namespace velkor {
namespace {

using ordered_json = nlohmann::ordered_json;
using Linha = LinhaDeTabela;

// Three bytes long in UTF-8; ErroCurto reserves them with strlen so that the cut text plus this
// mark stays within kMaxErroStatus bytes.
constexpr const char* kReticencias = "…";
// Longest piece of an unreadable answer quoted back to the person.
constexpr std::size_t kTrechoResposta = 200;

// A new service carries 1 January 2000 in both times until it first verifies or executes.
bool Nunca(DateTime moment) { return moment <= FromLocal(2000, 1, 1); }

// Every state other than the two named here, including any added to Estado later, is reported as
// "stopped".
const char* EstadoTexto(TVelkorPadrao::Estado estado) {
  switch (estado) {
    case TVelkorPadrao::Estado::Executando: return "running";
    case TVelkorPadrao::Estado::Pausado: return "paused";
    default: return "stopped";
  }
}

// A time at or before the never mark becomes JSON null, which Quando prints as "never".
ordered_json Momento(DateTime moment) {
  if (Nunca(moment)) return nullptr;
  return FormatDateTime("yyyy-MM-ddThh:mm:ss", moment);
}

// Cut on a character boundary, so that the answer stays valid UTF-8.
std::string ErroCurto(const std::string& erro) {
  if (erro.size() <= kMaxErroStatus) return erro;
  // Example: a 1500-byte error starts with end = 997. If byte 997 continues a character begun at
  // byte 996, the loop below steps back to 996, giving 996 + 3 = 999 bytes.
  std::size_t end = kMaxErroStatus - std::strlen(kReticencias);
  while (end > 0 && (static_cast<unsigned char>(erro[end]) & 0xC0) == 0x80) --end;
  return erro.substr(0, end) + kReticencias;
}

// ordered_json keeps insertion order, so these lines fix the member order on the wire; readers
// look members up by name.
ordered_json Objeto(const ServiceStatus& status) {
  const TVelkorPadrao::Situacao& s = status.situacao;
  ordered_json o;
  o["service"] = status.service;
  o["state"] = EstadoTexto(s.estado);
  o["ticking"] = s.emExecucao;
  o["lastVerification"] = Momento(s.horaVerificacao);
  o["lastExecution"] = Momento(s.horaExecucao);
  o["verificationInterval"] = s.tempoVerificacao;
  o["executionInterval"] = s.tempoExecucao;
  o["timerInterval"] = s.intervalo.count();
  o["ticks"] = s.ticks;
  o["failedInARow"] = s.falhasSeguidas;
  o["lastError"] =
      s.ultimoErro.empty() ? ordered_json(nullptr) : ordered_json(ErroCurto(s.ultimoErro));
  o["taskFailedInARow"] = s.falhasDaTarefaSeguidas;
  o["lastTaskError"] = s.ultimaFalhaDaTarefa.empty()
                           ? ordered_json(nullptr)
                           : ordered_json(ErroCurto(s.ultimaFalhaDaTarefa));
  // Null whenever there is no task error, so a stale horaFalhaDaTarefa is never sent without its
  // reason.
  o["lastTaskErrorAt"] =
      s.ultimaFalhaDaTarefa.empty() ? ordered_json(nullptr) : Momento(s.horaFalhaDaTarefa);
  return o;
}

// "yyyy-MM-ddThh:mm:ss" as the suite shows times: "dd/MM/yyyy hh:mm:ss".
std::string Quando(const ordered_json& value) {
  if (value.is_null()) return "never";
  const std::string iso = value.get<std::string>();
  // Only the length and the three separators are checked, not the digits. A throw here is caught
  // in PrintStatus and reported as a damaged answer.
  if (iso.size() != 19 || iso[4] != '-' || iso[7] != '-' || iso[10] != 'T')
    throw std::invalid_argument("a time out of form: " + iso);
  // Reorders the pieces: substr(8,2) is dd, substr(5,2) is MM, substr(0,4) is yyyy, and substr(11)
  // is hh:mm:ss.
  return iso.substr(8, 2) + "/" + iso.substr(5, 2) + "/" + iso.substr(0, 4) + " " + iso.substr(11);
}

// A row holds one line: line ends and other control characters of the error become blanks.
std::string ErroNaLinha(const ordered_json& value) {
  if (value.is_null()) return "-";
  std::string texto = value.get<std::string>();
  // Only bytes 0x00–0x1F and 0x7F are replaced; bytes from 0x80 up are kept, so multibyte
  // characters survive. An error made only of blanks ends as "-" after the trim.
  for (char& c : texto)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  texto = Trim(texto);
  return texto.empty() ? "-" : texto;
}

std::string Segundos(const ordered_json& value) {
  return std::to_string(value.get<long long>()) + " s";
}

// The rules' and rows' last failure with its time, "-" when none; a host of an older build
// sends none.
std::string FalhaDaTarefaNaLinha(const ordered_json& o) {
  // A default-constructed ordered_json is null, so a member an older host omits reads the same as
  // "no failure".
  const ordered_json nenhuma;
  const ordered_json& erro = o.contains("lastTaskError") ? o.at("lastTaskError") : nenhuma;
  if (erro.is_null()) return "-";
  const ordered_json& quando = o.contains("lastTaskErrorAt") ? o.at("lastTaskErrorAt") : nenhuma;
  return (quando.is_null() ? "" : Quando(quando) + ": ") + ErroNaLinha(erro);
}

// "-" rather than 0 when the host sent no count, so an older host is not shown as having zero
// failures.
std::string FalhasDaTarefa(const ordered_json& o) {
  return o.contains("taskFailedInARow") ? std::to_string(o.at("taskFailedInARow").get<int>())
                                        : "-";
}

// Reads every member the table shows; nlohmann raises on one missing or of another type.
Linha LinhaDoServico(const ordered_json& o) {
  std::string estado = o.at("state").get<std::string>();
  // The table has no column for ticking, so it is folded into the state, e.g. "running (ticking)".
  if (o.at("ticking").get<bool>()) estado += " (ticking)";
  return {o.at("service").get<std::string>(),
          estado,
          Quando(o.at("lastVerification")),
          Quando(o.at("lastExecution")),
          Segundos(o.at("verificationInterval")),
          Segundos(o.at("executionInterval")),
          std::to_string(o.at("ticks").get<std::uint64_t>()),
          std::to_string(o.at("failedInARow").get<int>()),
          ErroNaLinha(o.at("lastError")),
          FalhasDaTarefa(o),
          FalhaDaTarefaNaLinha(o)};
}

std::vector<Linha> Linhas(const ordered_json& services) {
  if (!services.is_array()) throw std::invalid_argument("not a list");
  // The header row is element 0; EscreveTabela receives it together with the service rows.
  std::vector<Linha> linhas = {{"Service", "State", "Last verification", "Last execution",
                                "Verify every", "Execute every", "Ticks", "Failed in a row",
                                "Last error", "Task failed in a row", "Last task error"}};
  // Every service is read in full here, even for JSON output, so a damaged answer is refused in
  // both formats.
  for (const ordered_json& service : services) {
    (void)service.at("timerInterval").get<long long>();  // not in the table, still required
    linhas.push_back(LinhaDoServico(service));
  }
  return linhas;
}

ordered_json Host(const HostVisto& h) {
  ordered_json o;
  o["code"] = h.codigo;
  o["name"] = h.nome;
  o["pid"] = h.pid;
  o["execDir"] = h.pastaExec;
  o["central"] = h.central;
  o["reason"] = h.papel;
  o["started"] = Momento(h.inicio);
  o["lastSeen"] = Momento(h.visto);
  o["live"] = h.vivo;
  return o;
}

ordered_json Maquina(const SituacaoPresenca& p) {
  ordered_json o;
  // An empty code in the presence falls back to this machine's own equipment code.
  o["code"] = p.codigo.empty() ? CodigoEquipamento() : p.codigo;
  o["name"] = NomeMaquina();
  // Before the first registration nothing is known about the other hosts, so work is reported as
  // allowed.
  if (!p.registrado) {
    o["role"] = "unknown";
    o["reason"] = "the database was not reached yet";
    o["working"] = true;
    o["note"] = nullptr;
    return o;
  }
  o["role"] = p.EhCentral() ? "central" : "client";
  std::string reason = p.papel;
  // Names the rival central only when this machine wants the role, does not hold it, and a live
  // central was found.
  if (p.querCentral && !p.EhCentral() && p.central)
    reason += "; another central is live: " + DescreveHost(*p.central);
  o["reason"] = reason;
  o["working"] = p.PodeTrabalhar();
  o["note"] = p.mesmoCodigo ? ordered_json("no work done here: code in use by " +
                                           DescreveHost(*p.mesmoCodigo))
                            : ordered_json(nullptr);
  return o;
}

ordered_json Aviso(const SituacaoPresenca& p) {
  // Warns only for a registered client; any other live central host clears the warning.
  if (!p.registrado || p.EhCentral()) return nullptr;
  for (const HostVisto& h : p.hosts)
    if (h.vivo && h.central && !h.esteHost) return nullptr;
  return "no central is alive: backups, WhatsApp messages, NF-e downloads and the monthly "
         "closing run nowhere";
}

std::string SimNao(bool value) { return value ? "yes" : "no"; }

// The lines above the table: this machine, the other hosts, the warning.
void EscreveMaquina(const ordered_json& answer, std::ostream& out) {
  const ordered_json& m = answer.at("machine");
  out << "Machine: " << m.at("name").get<std::string>() << " (code "
      << m.at("code").get<std::string>() << "), " << m.at("role").get<std::string>() << ": "
      << m.at("reason").get<std::string>() << "\n";
  // The note is null unless another host uses this machine's code.
  if (!m.at("note").is_null()) out << "  " << m.at("note").get<std::string>() << "\n";
  const ordered_json& hosts = answer.at("hosts");
  if (hosts.empty()) {
    out << "Other hosts seen lately: none\n";
  } else {
    out << "Other hosts seen lately:\n";
    for (const ordered_json& h : hosts)
      out << "  " << h.at("name").get<std::string>() << " (code " << h.at("code").get<std::string>()
          << ", pid " << h.at("pid").get<long long>() << ", " << h.at("execDir").get<std::string>()
          << "): " << (h.at("central").get<bool>() ? "central" : "client")
          << ", live " << SimNao(h.at("live").get<bool>()) << ", last seen "
          << Quando(h.at("lastSeen")) << "\n";
  }
  if (!answer.at("warning").is_null())
    out << "Warning: " << answer.at("warning").get<std::string>() << "\n";
  // The blank line separates these lines from the table that follows.
  out << "\n";
}

}  // namespace

std::string StatusAnswer(const std::vector<ServiceStatus>& services,
                         const SituacaoPresenca& presenca) {
  ordered_json answer;
  answer["machine"] = Maquina(presenca);
  answer["hosts"] = ordered_json::array();
  for (const HostVisto& h : presenca.hosts)
    if (!h.esteHost) answer["hosts"].push_back(Host(h));
  answer["warning"] = Aviso(presenca);
  answer["services"] = ordered_json::array();
  for (const ServiceStatus& service : services) answer["services"].push_back(Objeto(service));
  // Compact: control characters in the texts come out escaped, so the answer is one line.
  return TextoJson(answer);
}

bool PrintStatus(const std::string& answer, StatusFormat format, std::ostream& out,
                 std::string& error) {
  ordered_json parsed;
  std::vector<Linha> linhas;
  std::ostringstream maquina;
  try {
    parsed = ordered_json::parse(answer);
    // An older host answers with just the services array.
    const bool lista = parsed.is_array();  // a host of an older build
    linhas = Linhas(lista ? parsed : parsed.at("services"));  // checks it for JSON output too
    if (!lista) EscreveMaquina(parsed, maquina);
  } catch (const std::exception&) {
    // Any exception from parse, at, get or Quando lands here. Out is still untouched at this
    // point, because the machine lines were written only to the buffer.
    error = "the host's answer is not a status list: " + answer.substr(0, kTrechoResposta);
    return false;
  }
  if (format == StatusFormat::Json) {
    // Re-serialized with an indent of 2, so scripts get the parsed answer rather than the raw
    // line.
    out << TextoJson(parsed, 2) << "\n";
  } else {
    out << maquina.str();
    EscreveTabela(linhas, out);
  }
  return true;
}

}  // namespace velkor
