// The real host under a service manager's notify socket: a datagram socket of the test's
// own takes what systemd would get (READY=1, STATUS=..., WATCHDOG=1, STOPPING=1).

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>

#include "support/host_process.h"
#include "support/notify_socket.h"
#include "support/temp_dir.h"

namespace velkor {
namespace {

using namespace std::chrono_literals;
using testing::NotifySocket;

// Substring test shared by the datagram and log checks.
bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Runs the real host process. SetUp first initialises a demo installation and aborts the test with
// the host's output if that does not exit 0.
class WatchdogTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(host_.Run("init --demo"), 0) << host_.Output(); }

  std::map<std::string, std::string> Environment(const NotifySocket& socket) {
    // Points the host at the test's socket and declares a watchdog of 1000000 µs, one second.
    return {{"NOTIFY_SOCKET", socket.Name()}, {"WATCHDOG_USEC", "1000000"}};
  }

  // The ticks the service has ended, as ctl status tells them.
  int Ticks(const std::string& service) {
    // Returns -1 when ctl status fails. Otherwise it reads ticks from the first entry of services,
    // so callers name one service.
    if (host_.Run("ctl status " + service + " --json") != 0) return -1;
    return nlohmann::json::parse(host_.Output()).at("services").at(0).at("ticks").get<int>();
  }

  // Polls every 100 ms for up to 120 s until the service reports at least one finished tick.
  bool WaitForATick(const std::string& service) {
    for (auto end = std::chrono::steady_clock::now() + 120s; std::chrono::steady_clock::now() < end;
         std::this_thread::sleep_for(100ms))
      if (Ticks(service) >= 1) return true;
    return false;
  }

  testing::HostProcess host_;
};

// One notify case: the socket kind, the watchdog variables added to the environment, and whether
// WATCHDOG=1 pings are expected.
struct CasoAviso {
  const char* caso;
  bool abstract;  // otherwise a socket file
  std::map<std::string, std::string> watchdog;
  bool pings;
};

TEST_F(WatchdogTest, TheHostSaysItIsReadyAndPingsOnlyTheWatchdogThatWatchesIt) {
  testing::TempDir folder;
  // Pings are expected only when WATCHDOG_USEC is set and WATCHDOG_PID does not name another
  // process. The pid of this test process is not the host's, so that case gets no pings.
  const CasoAviso casos[] = {
      {"abstract socket", true, {{"WATCHDOG_USEC", "1000000"}}, true},
      {"socket file", false, {{"WATCHDOG_USEC", "1000000"}}, true},
      {"another process is watched",
       true,
       {{"WATCHDOG_USEC", "1000000"}, {"WATCHDOG_PID", std::to_string(getpid())}},
       false},
      {"no watchdog", true, {}, false},
  };
  for (const CasoAviso& caso : casos) {
    SCOPED_TRACE(caso.caso);
    // A default NotifySocket is abstract; the other kind binds a file in the temporary folder.
    // That file is removed after each case so the next one can bind it again.
    NotifySocket socket = caso.abstract ? NotifySocket() : NotifySocket(folder / "notify.sock");
    ASSERT_TRUE(socket.Bound());
    std::map<std::string, std::string> environment = caso.watchdog;
    environment["NOTIFY_SOCKET"] = socket.Name();
    ASSERT_TRUE(host_.Start(environment));

    std::optional<std::string> first = socket.Next();
    ASSERT_TRUE(first);
    // READY=1 must open the first datagram, together with a status summary of seven services and
    // no ticks.
    EXPECT_EQ(first->rfind("READY=1\n", 0), 0u) << *first;
    EXPECT_TRUE(Has(*first, "STATUS=7 services running, 0 ticks, 0 failing")) << *first;
    EXPECT_EQ(Has(*first, "WATCHDOG=1"), caso.pings) << *first;
    if (caso.pings) {
      std::optional<std::string> next = socket.Next();
      ASSERT_TRUE(next);
      EXPECT_TRUE(Has(*next, "WATCHDOG=1\n")) << "pings keep coming: " << *next;
    }

    // The host must exit 0, and a later datagram must carry STOPPING=1.
    EXPECT_EQ(host_.Stop(), 0);
    EXPECT_TRUE(socket.Until("STOPPING=1")) << "it says it stops";
    std::filesystem::remove(folder / "notify.sock");
  }
}

TEST_F(WatchdogTest, AStuckTickStopsThePingsAndTheHostStartedAgainPingsAgain) {
  // Sets LimiteSemProgresso for the WhatsApp task to 2 s, the limit the host log reports below.
  host_.WriteConfigIni("[ttaApiWhatsapp]\r\nLimiteSemProgresso=2\r\n");
  NotifySocket socket;
  ASSERT_TRUE(socket.Bound());
  std::map<std::string, std::string> environment = Environment(socket);
  // Shortens the first tick and the spacing between ticks, and names VelkorWhatsapp as the service
  // whose tick is held.
  environment["VELKOR_PRIMEIRO_TICK_MS"] = "500";
  environment["VELKOR_ESPACAMENTO_TICK_MS"] = "100";
  environment["VELKOR_TESTE_TRAVA_TICK"] = "VelkorWhatsapp";
  ASSERT_TRUE(host_.Start(environment));
  ASSERT_TRUE(socket.Until("READY=1"));
  ASSERT_TRUE(socket.Until("WATCHDOG=1"));

  // The WhatsApp tick writes nothing from its start: two seconds later it is stuck.
  std::optional<std::string> stuck = socket.Until("VelkorWhatsapp stuck since ");
  ASSERT_TRUE(stuck) << host_.Log();
  // Once a service is stuck, that message and the next three carry no WATCHDOG=1, yet status
  // messages keep coming.
  EXPECT_FALSE(Has(*stuck, "WATCHDOG=1")) << *stuck;
  for (int i = 0; i < 3; ++i) {
    std::optional<std::string> later = socket.Next();
    ASSERT_TRUE(later) << "the summary still comes";
    EXPECT_FALSE(Has(*later, "WATCHDOG=1")) << *later;
  }
  const std::string log = host_.Log();
  EXPECT_TRUE(Has(log, ": -Serviço VelkorWhatsapp sem progresso desde ")) << log;
  EXPECT_TRUE(Has(log, " (LimiteSemProgresso = 2 s): ")) << log;
  EXPECT_EQ(Ticks("VelkorWhatsapp"), 0) << "its tick never ended";

  // systemd's watchdog kills the host and starts it again, now without the hang.
  host_.Kill();
  // The restart drops the hang variable and empties Config.ini, then waits for a finished WhatsApp
  // tick.
  environment.erase("VELKOR_TESTE_TRAVA_TICK");
  host_.WriteConfigIni("");
  ASSERT_TRUE(host_.Start(environment));
  ASSERT_TRUE(socket.Until("READY=1"));
  ASSERT_TRUE(WaitForATick("VelkorWhatsapp")) << host_.Log();
  // Discards pending datagrams so the three read next are fresh pings.
  socket.Drain();
  for (int i = 0; i < 3; ++i) {
    std::optional<std::string> ping = socket.Next();
    ASSERT_TRUE(ping);
    EXPECT_TRUE(Has(*ping, "WATCHDOG=1\n")) << *ping;
  }
  EXPECT_EQ(host_.Stop(), 0);
}

}  // namespace
}  // namespace velkor
