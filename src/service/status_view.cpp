#include "service/status_view.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <stdexcept>

#include "common/clock.h"
#include "common/utf8.h"
#include "service/tabela_texto.h"

namespace velkor {
namespace {

using ordered_json = nlohmann::ordered_json;
using Linha = LinhaDeTabela;

constexpr const char* kReticencias = "…";
// Longest piece of an unreadable answer quoted back to the person.
constexpr std::size_t kTrechoResposta = 200;

// A new service carries 1 January 2000 in both times until it first verifies or executes.
bool Nunca(DateTime moment) { return moment <= FromLocal(2000, 1, 1); }

const char* EstadoTexto(TVelkorPadrao::Estado estado) {
  switch (estado) {
    case TVelkorPadrao::Estado::Executando: return "running";
    case TVelkorPadrao::Estado::Pausado: return "paused";
    default: return "stopped";
  }
}

ordered_json Momento(DateTime moment) {
  if (Nunca(moment)) return nullptr;
  return FormatDateTime("yyyy-MM-ddThh:mm:ss", moment);
}

// Cut on a character boundary, so that the answer stays valid UTF-8.
std::string ErroCurto(const std::string& erro) {
  if (erro.size() <= kMaxErroStatus) return erro;
  std::size_t end = kMaxErroStatus - std::strlen(kReticencias);
  while (end > 0 && (static_cast<unsigned char>(erro[end]) & 0xC0) == 0x80) --end;
  return erro.substr(0, end) + kReticencias;
}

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
  return o;
}

// "yyyy-MM-ddThh:mm:ss" as the suite shows times: "dd/MM/yyyy hh:mm:ss".
std::string Quando(const ordered_json& value) {
  if (value.is_null()) return "never";
  const std::string iso = value.get<std::string>();
  if (iso.size() != 19 || iso[4] != '-' || iso[7] != '-' || iso[10] != 'T')
    throw std::invalid_argument("a time out of form: " + iso);
  return iso.substr(8, 2) + "/" + iso.substr(5, 2) + "/" + iso.substr(0, 4) + " " + iso.substr(11);
}

// A row holds one line: line ends and other control characters of the error become blanks.
std::string ErroNaLinha(const ordered_json& value) {
  if (value.is_null()) return "-";
  std::string texto = value.get<std::string>();
  for (char& c : texto)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  texto = Trim(texto);
  return texto.empty() ? "-" : texto;
}

std::string Segundos(const ordered_json& value) {
  return std::to_string(value.get<long long>()) + " s";
}

// Reads every member the table shows; nlohmann raises on one missing or of another type.
Linha LinhaDoServico(const ordered_json& o) {
  std::string estado = o.at("state").get<std::string>();
  if (o.at("ticking").get<bool>()) estado += " (ticking)";
  return {o.at("service").get<std::string>(),
          estado,
          Quando(o.at("lastVerification")),
          Quando(o.at("lastExecution")),
          Segundos(o.at("verificationInterval")),
          Segundos(o.at("executionInterval")),
          std::to_string(o.at("ticks").get<std::uint64_t>()),
          std::to_string(o.at("failedInARow").get<int>()),
          ErroNaLinha(o.at("lastError"))};
}

std::vector<Linha> Linhas(const ordered_json& services) {
  if (!services.is_array()) throw std::invalid_argument("not a list");
  std::vector<Linha> linhas = {{"Service", "State", "Last verification", "Last execution",
                                "Verify every", "Execute every", "Ticks", "Failed in a row",
                                "Last error"}};
  for (const ordered_json& service : services) {
    (void)service.at("timerInterval").get<long long>();  // not in the table, still required
    linhas.push_back(LinhaDoServico(service));
  }
  return linhas;
}

}  // namespace

std::string StatusAnswer(const std::vector<ServiceStatus>& services) {
  ordered_json answer = ordered_json::array();
  for (const ServiceStatus& service : services) answer.push_back(Objeto(service));
  // Compact: control characters in the texts come out escaped, so the answer is one line;
  // bytes that are not UTF-8 (a driver's message) become U+FFFD instead of failing.
  return answer.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

bool PrintStatus(const std::string& answer, StatusFormat format, std::ostream& out,
                 std::string& error) {
  ordered_json services;
  std::vector<Linha> linhas;
  try {
    services = ordered_json::parse(answer);
    linhas = Linhas(services);  // checks the answer for the JSON output too
  } catch (const std::exception&) {
    error = "the host's answer is not a status list: " + answer.substr(0, kTrechoResposta);
    return false;
  }
  if (format == StatusFormat::Json)
    out << services.dump(2, ' ', false, ordered_json::error_handler_t::replace) << "\n";
  else
    EscreveTabela(linhas, out);
  return true;
}

}  // namespace velkor
