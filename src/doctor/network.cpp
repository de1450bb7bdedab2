/*
 * Builds one future per outside server. A server that is not set or is written wrong gets a result
 * that is already decided. A server that is set gets a std::async task that opens a connection
 * within kNetworkLimit and turns the outcome into Ok or Fail. Start reads the database and
 * Config.ini on the caller's thread and queues the futures in a fixed order. Finish then takes
 * each result in that same order, so Start must come first, and the list is empty again
 * afterwards.
 */
#include "doctor/network.h"

#include <charconv>
#include <exception>

#include "backup/velkor_backup_rdw.h"
#include "net/apis.h"
#include "common/config_ini.h"
#include "common/url.h"
#include "common/utf8.h"
#include "messaging/email.h"
#include "messaging/velkor_id.h"
#include "messaging/whatsgw.h"
#include "net/http.h"
#include "net/rest_dw_client.h"
#include "net/smtp_client.h"

namespace velkor {
namespace {

const char* const kAdviceReach =
    "check the address and port, and that this machine may reach it (firewall, DNS)";

// A probe that is already decided: nothing set.
std::future<Check> Decided(Check check) {
  // A promise fulfilled at once gives a future whose get() returns without waiting, so Finish
  // collects decided results and probed ones in the same way.
  std::promise<Check> promise;
  promise.set_value(std::move(check));
  return promise.get_future();
}

std::future<Check> ProbeHttp(std::string name, std::string url, ClienteHttp client) {
  // The task owns its own copies of the name, URL and client because it runs after this function
  // returns; an empty reason from ConfereConexaoHttp means the server answered.
  return std::async(std::launch::async, [name = std::move(name), url = std::move(url),
                                         client = std::move(client)] {
    const std::string why = ConfereConexaoHttp(client, url);
    const std::string shown = UrlParaLog(url);  // an address may carry a credential
    if (why.empty()) return Ok(name, shown + " answers");
    return Fail(name, shown + " does not answer: " + why, kAdviceReach);
  });
}

ClienteHttp ProbeClient(const std::string& caFile) {
  ClienteHttp client;
  // The connect timeout takes kNetworkLimit's count, 2000.
  client.ConnectTimeout = static_cast<int>(kNetworkLimit.count());
  client.VerificaTLS = VerificaTLSConfigurado();
  client.CadeiaCA = caFile;
  return client;
}

std::string Url(const RestDWCliente& server) {
  return server.Esquema + "://" + server.Host + ":" + std::to_string(server.Porta);
}

// The mail account as the e-mail module would send with it.
std::future<Check> Mail(DoctorContext& context) {
  const char* name = "Outgoing mail";
  Dataset row;
  // Without the database no query runs and row stays empty; First is only called on a row that
  // holds a record.
  if (context.DadosOpen())
    row = context.Dados().Select("SELECT * FROM CONFIG_MAIL WHERE ID_CONFIGMAIL = 1");
  if (!row.IsEmpty()) row.First();
  SmtpConfig account = ContaDoConfigMail(row);
  std::string source = "CONFIG_MAIL";
  // An incomplete CONFIG_MAIL account gives way to the Config.ini fallback when ContaPadraoEmail
  // finds one; with neither, a warning is decided without any probe.
  if (!ContaCompleta(account)) {
    if (!ContaPadraoEmail(account))
      return Decided(Warn(name,
                          "not set: CONFIG_MAIL has no user and password, and Config.ini no "
                          "fallback account",
                          "set the account with `VelkorServiceRDW config set mail.host=HOST "
                          "mail.user=USER mail.sender=ADDRESS` and `config set mail.password -`: "
                          "backups by e-mail and the monthly closing are not sent without it"));
    source = "the fallback account of Config.ini";
  }
  // The text names where the account came from and its encryption, and SSL is tested before TLS:
  // e.g. "host:587 (CONFIG_MAIL, STARTTLS)".
  const std::string server = Trim(account.Host) + ":" + Trim(account.Porta) + " (" + source +
                             (account.SSL   ? ", TLS"
                              : account.TLS ? ", STARTTLS"
                                            : "") +
                             ")";
  // name points to a string literal, so copying the pointer into the task is enough. Any exception
  // thrown by the SMTP check becomes a Fail carrying its message.
  return std::async(std::launch::async, [name, server, account] {
    try {
      SmtpClient client;
      client.Config = account;
      client.ConfereServidor(kNetworkLimit);
      return Ok(name, server + " answers");
    } catch (const std::exception& e) {
      return Fail(name, server + ": no SMTP session: " + std::string(e.what()), kAdviceReach);
    }
  });
}

std::future<Check> CentralServer() {
  const RestDWCliente central = RestDWCliente::DaConfiguracao();
  // An empty host means no central server is set, which counts as OK, not as a failure.
  if (central.Host.empty())
    return Decided(Ok("Central server", "not set (Config.ini [INSTALACAO] CentralHost)"));
  return ProbeHttp("Central server", Url(central), ProbeClient(""));
}

std::int64_t Number(const std::string& text) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be a number: an empty, partly numeric ("80x") or overflowing text gives 0.
  return error == std::errc() && end == text.data() + text.size() ? value : 0;
}

std::future<Check> BackupServer(DoctorContext& context) {
  const char* name = "Central backup server";
  // The port parameter is read only while the database is open; otherwise the empty string goes to
  // Number, which turns it into 0.
  const std::string port =
      context.DadosOpen() ? context.Parameter("VelkorBackupRdwPorta", "") : std::string();
  const RestDWCliente server = ServidorDeBackupConfigurado(Number(port));
  const std::string url = Trim(ParametroIni("INSTALACAO", "VelkorBackupRdwUrl", "", false));
  // A URL that is written but yields no host is a Fail; a URL left unwritten is OK.
  if (server.Host.empty() && !url.empty())
    return Decided(Fail(name, "VelkorBackupRdwUrl is not an address: " + UrlParaLog(url),
                        "write it as https://HOST[:PORT] or http://HOST[:PORT]"));
  if (server.Host.empty())
    return Decided(Ok(name, "not set (Config.ini [INSTALACAO] VelkorBackupRdwUrl, CentralHost)"));
  return ProbeHttp(name, Url(server), ProbeClient(server.CadeiaCA));
}

std::future<Check> WhatsappGateway(DoctorContext& context) {
  const char* name = "WhatsApp gateway";
  if (!context.DadosOpen()) return Decided(NotChecked(name));
  Dataset config = context.Dados().Select(
      "SELECT FIRST 1 API, TOKEN FROM WHATSAPP_CONFIG WHERE ATIVO = 1 ORDER BY ID_CONFIGWHATS");
  // The gateway is probed only when the first active configuration uses the WhatsGW API and
  // carries a non-blank token.
  const bool set = !config.IsEmpty() &&
                   config.Field(0).AsInteger() == static_cast<int>(TApi::apiWhatsappGW) &&
                   !Trim(config.Field(1).AsString()).empty();
  if (!set) return Decided(Ok(name, "not set (no active WhatsApp configuration uses the gateway)"));
  return ProbeHttp(name, TDataWhatsGW::UrlBase(), ProbeClient(""));
}

std::future<Check> WebApi() {
  const std::string url = TDataVelkorID::UrlBase();
  if (url.empty()) return Decided(Ok("Web API", "not set (Config.ini [INSTALACAO] ApiWebUrl)"));
  return ProbeHttp("Web API", url, ProbeClient(""));
}

}  // namespace

// This order is the order of the lines that Finish appends.
void NetworkChecks::Start(DoctorContext& context) {
  probes_.push_back(Mail(context));
  probes_.push_back(CentralServer());
  probes_.push_back(BackupServer(context));
  probes_.push_back(WhatsappGateway(context));
  probes_.push_back(WebApi());
}

void NetworkChecks::Finish(Checklist& checks) {
  // get() waits for each probe in turn, and a future can be read only once, which is why the list
  // is cleared.
  for (std::future<Check>& probe : probes_) checks.push_back(probe.get());
  probes_.clear();
}

}  // namespace velkor
