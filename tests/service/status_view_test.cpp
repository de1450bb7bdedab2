// The status answer of the host carried by a real control socket, and the table and JSON
// that `ctl status` prints from it.

#include "service/status_view.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <algorithm>
#include <sstream>

#include "common/clock.h"
#include "service/control_client.h"
#include "common/process.h"
#include "common/utf8.h"
#include "service/control_server.h"
#include "support/temp_dir.h"

namespace velkor {
namespace {

using ordered_json = nlohmann::ordered_json;
using Estado = TVelkorPadrao::Estado;
using namespace std::chrono_literals;

// The date that means never: a timestamp equal to it prints as "never" in the table and as null in
// the JSON.
const DateTime kNunca = FromLocal(2000, 1, 1);

// The columns' titles, in order, as the table's header names them.
const std::vector<std::string> kTitulos = {"Service",       "State",        "Last verification",
                                           "Last execution", "Verify every", "Execute every",
                                           "Ticks",         "Failed in a row", "Last error",
                                           "Task failed in a row", "Last task error"};

// The cells of a table row, cut where the header's titles start: every row is aligned to them.
// The characters of a UTF-8 text, one string each: the table pads by characters (what a
// terminal shows), so columns are found by characters, not bytes.
std::vector<std::string> Caracteres(const std::string& text) {
  // Splits the text at UTF-8 lead bytes: a byte whose top two bits are 10 continues the previous
  // character, so "ação" gives 4 strings from 6 bytes.
  std::vector<std::string> caracteres;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t n = 1;
    while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) ++n;
    caracteres.push_back(text.substr(i, n));
    i += n;
  }
  return caracteres;
}

std::string Trecho(const std::vector<std::string>& caracteres, std::size_t inicio,
                   std::size_t fim) {
  std::string trecho;
  // Joins the characters from inicio up to fim, with fim clamped to the text's length so
  // std::string::npos reads to the end.
  for (std::size_t i = inicio; i < std::min(fim, caracteres.size()); ++i) trecho += caracteres[i];
  return trecho;
}

std::vector<std::string> Celulas(const std::string& header, const std::string& row) {
  const std::vector<std::string> titulo = Caracteres(header), linha = Caracteres(row);
  std::vector<std::size_t> inicios;
  // Each title's start is the number of characters before it in the header. The search is
  // case-sensitive, so "Failed in a row" is not found inside "Task failed in a row".
  for (const std::string& t : kTitulos) inicios.push_back(Caracteres(header.substr(0, header.find(t))).size());
  std::vector<std::string> celulas;
  for (std::size_t i = 0; i < inicios.size(); ++i) {
    // The last column runs to the end of the row.
    std::size_t fim = i + 1 < inicios.size() ? inicios[i + 1] : std::string::npos;
    if (i > 0) {
      // Every column after the first must be preceded by two blanks, so a cell wider than its
      // column breaks the check. The first column is skipped because it starts at 0.
      EXPECT_EQ(Trecho(linha, inicios[i] - 2, inicios[i]), "  ") << "column " << kTitulos[i];
    }
    // Padding after the value is dropped so cells compare with the bare expected text.
    celulas.push_back(TrimRight(Trecho(linha, inicios[i], fim)));
  }
  return celulas;
}

std::vector<std::string> Linhas(const std::string& text) {
  std::vector<std::string> linhas;
  std::istringstream in(text);
  for (std::string linha; std::getline(in, linha);) linhas.push_back(linha);
  return linhas;
}

// The table's lines: those after the blank line that ends the machine's lines.
std::vector<std::string> LinhasDaTabela(const std::string& text) {
  std::vector<std::string> linhas = Linhas(text);
  auto vazia = std::find(linhas.begin(), linhas.end(), "");
  // Without a blank line, every line is kept.
  if (vazia != linhas.end()) linhas.erase(linhas.begin(), vazia + 1);
  return linhas;
}

struct CasoDeServico {
  ServiceStatus status;
  std::vector<std::string> row;  // the table's cells
  ordered_json json;             // the object printed by --json
};

TEST(StatusView, TheHostsAnswerCrossesTheSocketAndPrintsAsTableAndJson) {
  // Carries a CR LF pair, a double quote, a tab and a backslash. In the table each control
  // character becomes one blank, so "\r\n" turns into two blanks and the row stays on one line.
  const std::string quebrado = "line one\r\nsaid \"no\"\tand \\ left";
  // Each status gives, in order: state, last verification, last execution, verification and
  // execution intervals, timer interval, ticking, ticks, last error, failures in a row, last task
  // error, its time, and task failures in a row.
  const std::vector<CasoDeServico> cases = {
      {{"VelkorArquivo", {Estado::Executando, kNunca, kNunca, 3600, 600, 60000ms, false, 0, "", 0, "", kNunca, 0}},
       {"VelkorArquivo", "running", "never", "never", "3600 s", "600 s", "0", "0", "-", "0", "-"},
       {{"service", "VelkorArquivo"}, {"state", "running"}, {"ticking", false},
        {"lastVerification", nullptr}, {"lastExecution", nullptr},
        {"verificationInterval", 3600}, {"executionInterval", 600}, {"timerInterval", 60000},
        {"ticks", 0}, {"failedInARow", 0}, {"lastError", nullptr}, {"taskFailedInARow", 0}, {"lastTaskError", nullptr}, {"lastTaskErrorAt", nullptr}}},
      {{"VelkorBackup",
        {Estado::Executando, FromLocal(2024, 3, 5, 14, 3, 9), FromLocal(2024, 12, 31, 23, 59, 58),
         7200, 300, 300000ms, true, 162, "", 0,
         "Agendamento 12 (cmdBackupEnviarEmail) não executado: Backup não encontrado no registro",
         FromLocal(2024, 12, 31, 23, 59, 58), 2}},
       {"VelkorBackup", "running (ticking)", "05/03/2024 14:03:09", "31/12/2024 23:59:58",
        "7200 s", "300 s", "162", "0", "-", "2",
        "31/12/2024 23:59:58: Agendamento 12 (cmdBackupEnviarEmail) não executado: Backup não "
        "encontrado no registro"},
       {{"service", "VelkorBackup"}, {"state", "running"}, {"ticking", true},
        {"lastVerification", "2024-03-05T14:03:09"}, {"lastExecution", "2024-12-31T23:59:58"},
        {"verificationInterval", 7200}, {"executionInterval", 300}, {"timerInterval", 300000},
        {"ticks", 162}, {"failedInARow", 0}, {"lastError", nullptr},
        {"taskFailedInARow", 2},
        {"lastTaskError",
         "Agendamento 12 (cmdBackupEnviarEmail) não executado: Backup não encontrado no registro"},
        {"lastTaskErrorAt", "2024-12-31T23:59:58"}}},
      {{"VelkorContabil",
        {Estado::Pausado, kNunca, FromLocal(2024, 1, 2, 8, 0, 0), 3600, 600, 600000ms, false, 7,
         "connection refused by 127.0.0.1:3050", 3, "", kNunca, 0}},
       {"VelkorContabil", "paused", "never", "02/01/2024 08:00:00", "3600 s", "600 s", "7", "3",
        "connection refused by 127.0.0.1:3050", "0", "-"},
       {{"service", "VelkorContabil"}, {"state", "paused"}, {"ticking", false},
        {"lastVerification", nullptr}, {"lastExecution", "2024-01-02T08:00:00"},
        {"verificationInterval", 3600}, {"executionInterval", 600}, {"timerInterval", 600000},
        {"ticks", 7}, {"failedInARow", 3}, {"lastError", "connection refused by 127.0.0.1:3050"}, {"taskFailedInARow", 0}, {"lastTaskError", nullptr}, {"lastTaskErrorAt", nullptr}}},
      // Line ends and quotes come back whole in the JSON and stay on the row in the table.
      {{"VelkorWhatsapp",
        {Estado::Parado, kNunca, kNunca, 3600, 600, 600000ms, false, 2, quebrado, 1, "", kNunca, 0}},
       {"VelkorWhatsapp", "stopped", "never", "never", "3600 s", "600 s", "2", "1",
        "line one  said \"no\" and \\ left", "0", "-"},
       {{"service", "VelkorWhatsapp"}, {"state", "stopped"}, {"ticking", false},
        {"lastVerification", nullptr}, {"lastExecution", nullptr},
        {"verificationInterval", 3600}, {"executionInterval", 600}, {"timerInterval", 600000},
        {"ticks", 2}, {"failedInARow", 1}, {"lastError", quebrado}, {"taskFailedInARow", 0}, {"lastTaskError", nullptr}, {"lastTaskErrorAt", nullptr}}},
      // A driver's message in Windows-1252 cannot break the answer.
      {{"VelkorDFe",
        {Estado::Executando, kNunca, kNunca, 3600, 600, 600000ms, false, 1, "erro na conex\xE3o",
         1, "", kNunca, 0}},
       {"VelkorDFe", "running", "never", "never", "3600 s", "600 s", "1", "1",
        "erro na conex\uFFFDo", "0", "-"},
       {{"service", "VelkorDFe"}, {"state", "running"}, {"ticking", false},
        {"lastVerification", nullptr}, {"lastExecution", nullptr},
        {"verificationInterval", 3600}, {"executionInterval", 600}, {"timerInterval", 600000},
        {"ticks", 1}, {"failedInARow", 1}, {"lastError", "erro na conex\uFFFDo"}, {"taskFailedInARow", 0}, {"lastTaskError", nullptr}, {"lastTaskErrorAt", nullptr}}},
  };
  // The host answers with these statuses in case order, which is also the order of the table rows
  // and the JSON objects.
  std::vector<ServiceStatus> services;
  for (const CasoDeServico& c : cases) services.push_back(c.status);

  testing::TempInstallation install;
  // A real control server on the installation's control path, answering every request with the
  // status list and an empty presence.
  ControlServer host(CaminhoSocketControle(),
                     [&](const std::string&) { return StatusAnswer(services, {}); });
  std::string error;
  ASSERT_TRUE(host.Start(error)) << error;
  std::optional<std::string> answer = EnviaPedidoControle(CaminhoSocketControle(), "status", 10000);
  ASSERT_TRUE(answer.has_value());
  // The answer crosses the socket byte for byte.
  EXPECT_EQ(*answer, StatusAnswer(services, {})) << "one line, unchanged by the socket";

  std::ostringstream table, json;
  // The table shows intervals with " s" and leaves the timer out. It prints an empty error as "-",
  // a ticking service as "running (ticking)", and the last task error after its time. The JSON
  // keeps state and ticking apart, gives times as ISO 8601 without a zone, and gives the timer in
  // milliseconds.
  ASSERT_TRUE(PrintStatus(*answer, StatusFormat::Table, table, error)) << error;
  ASSERT_TRUE(PrintStatus(*answer, StatusFormat::Json, json, error)) << error;
  std::vector<std::string> linhas = LinhasDaTabela(table.str());
  // The JSON format prints an object whose services member holds one object per service.
  ordered_json printed = ordered_json::parse(json.str()).at("services");
  // A header line and one row per service, below the machine lines.
  ASSERT_EQ(linhas.size(), cases.size() + 1) << table.str();
  ASSERT_EQ(printed.size(), cases.size()) << json.str();
  // Cutting the header at its own titles must give back every title, in order and separated by two
  // blanks.
  EXPECT_EQ(Celulas(linhas[0], linhas[0]), kTitulos);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].status.service);
    EXPECT_EQ(Celulas(linhas[0], linhas[i + 1]), cases[i].row) << table.str();
    EXPECT_EQ(printed[i], cases[i].json);  // members in this order too
  }
}

TEST(StatusView, ALongErrorIsCutOnACharacterWithinTheLimit) {
  std::string erro;
  while (erro.size() < 3 * kMaxErroStatus) erro += "ação ";
  TVelkorPadrao::Situacao s{Estado::Executando, kNunca, kNunca, 3600, 600, 600000ms,
                            false, 4, erro, 4, "", kNunca, 0};
  ordered_json answer = ordered_json::parse(StatusAnswer({{"VelkorRegistro", s}}, {}));
  std::string carried = answer.at("services").at(0).at("lastError").get<std::string>();
  // The limit counts the three-byte "…" too. Valid UTF-8 shows that no two-byte character was
  // split, and the cut text must start as the original does.
  EXPECT_LE(carried.size(), kMaxErroStatus);
  EXPECT_GT(carried.size(), kMaxErroStatus - 10);
  ASSERT_TRUE(EndsWith(carried, "…"));
  EXPECT_TRUE(IsValidUtf8(carried));
  EXPECT_TRUE(StartsWith(erro, carried.substr(0, carried.size() - std::string("…").size())));
}

TEST(StatusView, AnAnswerThatIsNoStatusListPrintsNothing) {
  const std::string valido = StatusAnswer(
      {{"VelkorDFe", {Estado::Executando, kNunca, kNunca, 3600, 600, 600000ms, false, 0, "", 0, "", kNunca, 0}}},
      {});
  // "\"ticks\"" is 7 bytes, so the key is renamed and the answer lacks a required member.
  std::string semTicks = valido;
  semTicks.replace(semTicks.find("\"ticks\""), 7, "\"tocks\"");
  std::string horaEstranha = valido;
  // The 23 bytes are the whole "lastVerification":null member, replaced by a time that cannot be
  // read.
  horaEstranha.replace(horaEstranha.find("\"lastVerification\":null"), 23,
                       "\"lastVerification\":\"ontem\"");
  // Plain text, a cut JSON array, an object without services and the two altered answers must all
  // be refused.
  for (const std::string& answer :
       {std::string("VelkorBackup running, verification 01/01/2000 00:00:00 every 3600 s"),
        std::string("[{\"service\":\"VelkorBackup\""), std::string("{}"), semTicks, horaEstranha}) {
    SCOPED_TRACE(answer);
    std::ostringstream out;
    std::string error;
    EXPECT_FALSE(PrintStatus(answer, StatusFormat::Table, out, error));
    EXPECT_FALSE(PrintStatus(answer, StatusFormat::Json, out, error));
    // Both calls share the stream, so empty output means neither format printed a partial result.
    EXPECT_EQ(out.str(), "");
    EXPECT_NE(error.find("not a status list"), std::string::npos) << error;
  }
}

HostVisto Host(std::int32_t id, const std::string& nome, bool central, bool vivo,
              bool esteHost = false) {
  // The code is "C" plus the id and the pid is 100 plus the id, so host 2 prints as code C2, pid
  // 102. Start and last seen share one time.
  HostVisto h;
  h.id = id;
  h.codigo = "C" + std::to_string(id);
  h.nome = nome;
  h.pid = 100 + id;
  h.pastaExec = "/opt/velkor/Exec/";
  h.central = central;
  h.vivo = vivo;
  h.esteHost = esteHost;
  h.inicio = h.visto = FromLocal(2026, 12, 14, 10, 0, 0);
  return h;
}

struct MaquinaCase {
  std::string name;
  SituacaoPresenca presenca;
  std::string role;
  std::vector<std::string> linhas;  // each found in the lines above the table
  bool aviso;
};

TEST(StatusView, TheMachinesRoleAndTheOtherHostsComeAboveTheTable) {
  SituacaoPresenca sozinho;
  sozinho.registrado = true;
  sozinho.codigo = "C1";
  sozinho.querCentral = true;
  sozinho.papel = "banco de dados local";
  // Alone: this machine is the only host and the live central.
  sozinho.hosts = {Host(1, "SERVIDOR", true, true, true)};
  sozinho.central = sozinho.hosts[0];

  SituacaoPresenca cliente = sozinho;
  cliente.querCentral = false;
  cliente.papel = "servidor 10.0.0.5 é outra máquina";
  // A client: this machine, CAIXA, is not central, and the live central SERVIDOR is another host.
  cliente.hosts = {Host(1, "CAIXA", false, true, true), Host(2, "SERVIDOR", true, true)};
  cliente.central = cliente.hosts[1];

  SituacaoPresenca semCentral = cliente;
  // The central stops being alive and no central is known, which must raise the warning.
  semCentral.hosts[1].vivo = false;
  semCentral.central.reset();

  SituacaoPresenca segundoCentral = sozinho;
  // This machine also wants to be central, but SERVIDOR is already live as central, so it reports
  // itself as a client.
  segundoCentral.hosts = {Host(2, "SERVIDOR", true, true), Host(1, "CAIXA", true, true, true)};
  segundoCentral.central = segundoCentral.hosts[0];

  SituacaoPresenca mesmoCodigo = sozinho;
  // Another host uses this machine's code, which makes it a client that does no work and raises a
  // warning.
  mesmoCodigo.mesmoCodigo = Host(3, "CLONE", false, true);

  const std::vector<MaquinaCase> cases = {
      {"alone", sozinho, "central",
       {"central: banco de dados local", "Other hosts seen lately: none"}, false},
      {"a client", cliente, "client",
       {"client: servidor 10.0.0.5 é outra máquina",
        "  SERVIDOR (code C2, pid 102, /opt/velkor/Exec/): central, live yes, last seen "
        "14/12/2026 10:00:00"},
       false},
      {"a client without a live central", semCentral, "client",
       {"live no", "Warning: no central is alive"}, true},
      {"a second central", segundoCentral, "client",
       {"another central is live: SERVIDOR (código C2, pid 102, /opt/velkor/Exec/)"}, false},
      {"a clone", mesmoCodigo, "client",
       {"  no work done here: code in use by CLONE (código C3"}, true},
      {"before the first heartbeat", SituacaoPresenca{}, "unknown",
       {"unknown: the database was not reached yet"}, false},
  };
  for (const MaquinaCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string answer = StatusAnswer({}, c.presenca);
    ordered_json parsed = ordered_json::parse(answer);
    // The JSON carries the role under "machine", and a warning that is null unless one is
    // expected.
    EXPECT_EQ(parsed.at("machine").at("role"), c.role);
    EXPECT_EQ(parsed.at("warning").is_null(), !c.aviso);
    // CAIXA is this machine wherever it appears, so the host list carries the other hosts only.
    for (const ordered_json& h : parsed.at("hosts")) EXPECT_NE(h.at("name"), "CAIXA") << "others only";
    std::ostringstream table;
    std::string error;
    ASSERT_TRUE(PrintStatus(answer, StatusFormat::Table, table, error)) << error;
    // The machine's lines come before the table.
    EXPECT_TRUE(StartsWith(table.str(), "Machine: ")) << table.str();
    for (const std::string& linha : c.linhas)
      EXPECT_NE(table.str().find(linha), std::string::npos) << linha << "\n" << table.str();
  }
}

TEST(StatusView, AnOlderHostsBareListStillPrints) {
  // A bare services array, built from a current answer, as an older host answers. It prints with
  // the header first and no machine lines.
  const std::string lista = ordered_json::parse(StatusAnswer(
      {{"VelkorDFe", {Estado::Executando, kNunca, kNunca, 3600, 600, 600000ms, false, 0, "", 0, "", kNunca, 0}}},
      {})).at("services").dump();
  std::ostringstream table;
  std::string error;
  ASSERT_TRUE(PrintStatus(lista, StatusFormat::Table, table, error)) << error;
  EXPECT_TRUE(StartsWith(table.str(), "Service")) << table.str();
}

}  // namespace
}  // namespace velkor
