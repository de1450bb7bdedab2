// The control socket end to end: a real ControlServer on a Unix socket, the client
// function, ServiceStop and the `ctl` command of the executable.

#include "service/control_server.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <future>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "service/control_client.h"
#include "common/log.h"
#include "common/process.h"
#include "common/unique_fd.h"
#include "common/utf8.h"
#include "support/child_processes.h"
#include "support/temp_dir.h"

namespace velkor {
namespace {
namespace fs = std::filesystem;

constexpr int kAnswerMs = 10000;

// Records every request it is handed and answers "ok: <request>".
class RecordingHandler {
 public:
  std::string operator()(const std::string& request) {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(request);
    if (request == "throw") throw std::runtime_error("handler failed");
    if (request == "two lines") return "first\nsecond";
    return "ok: " + request;
  }
  std::vector<std::string> Requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> requests_;
};

class ControlTest : public ::testing::Test {
 protected:
  ControlTest() : server_(CaminhoSocketControle(), [this](const std::string& r) { return handler_(r); }) {}

  void StartServer() {
    std::string error;
    ASSERT_TRUE(server_.Start(error)) << error;
  }

  std::optional<std::string> Ask(const std::string& request) {
    return EnviaPedidoControle(CaminhoSocketControle(), request, kAnswerMs);
  }

  testing::TempInstallation install_;
  RecordingHandler handler_;
  ControlServer server_;
};

// A raw client socket, for what the client function never sends.
class RawClient {
 public:
  // later: the socket only, Connect() comes afterwards.
  explicit RawClient(const std::string& path, bool later = false)
      : fd_(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)), path_(path) {
    if (!later) Connect();
  }
  void Connect() {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~RawClient() { close(fd_); }
  bool Connected() const { return connected_; }
  int Fd() const { return fd_; }
  void Send(const std::string& data) const { ASSERT_EQ(write(fd_, data.data(), data.size()), ssize_t(data.size())); }
  void CloseSending() const { shutdown(fd_, SHUT_WR); }
  // Everything the server writes until it closes.
  std::string ReadToEnd() const {
    std::string text;
    char buffer[256];
    ssize_t n;
    while ((n = read(fd_, buffer, sizeof buffer)) > 0) text.append(buffer, std::size_t(n));
    return text;
  }

 private:
  int fd_;
  std::string path_;
  bool connected_ = false;
};

// A socket file left behind by a host that is gone: bound, never listening, closed.
void LeaveStaleSocket(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  close(fd);
}

TEST_F(ControlTest, AnswersEachRequestLineWithOneLine) {
  StartServer();
  struct Case {
    std::string request;  // sent with a line end added
    std::string answer;
  };
  const std::string longest(ControlServer::kMaxRequestLength, 'a');
  const std::vector<Case> cases = {
      {"status", "ok: status"},
      {"  stop VelkorBackup \r", "ok: stop VelkorBackup"},
      {"start Velkor - Notificação", "ok: start Velkor - Notificação"},
      {longest, "ok: " + longest},
      {"two lines", "first second"},
      {"throw", "error: handler failed"},
      {"", "error: empty request"},
      {"   ", "error: empty request"},
      {"sta\x01tus", "error: malformed request (control characters or invalid UTF-8)"},
      {"status \xff\xfe", "error: malformed request (control characters or invalid UTF-8)"},
      {longest + "a", "error: request longer than 1024 bytes"},
      // Larger than the socket buffer: the host answers while the client is still sending.
      {std::string(1000000, 'b'), "error: request longer than 1024 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request.substr(0, 40));
    std::optional<std::string> answer = Ask(c.request);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, c.answer);
  }
  // Only well-formed lines reach the handler, without their blanks and line ends.
  EXPECT_EQ(handler_.Requests(), (std::vector<std::string>{"status", "stop VelkorBackup",
                                                           "start Velkor - Notificação", longest,
                                                           "two lines", "throw"}));
}

TEST_F(ControlTest, ReadsOnlyTheFirstLineAndAcceptsARequestEndedByClosing) {
  StartServer();
  RawClient twoLines(CaminhoSocketControle());
  ASSERT_TRUE(twoLines.Connected());
  twoLines.Send("status VelkorDFe\nstop VelkorDFe\n");
  EXPECT_EQ(twoLines.ReadToEnd(), "ok: status VelkorDFe\n");

  RawClient closing(CaminhoSocketControle());
  closing.Send("pause VelkorDFe");
  closing.CloseSending();
  EXPECT_EQ(closing.ReadToEnd(), "ok: pause VelkorDFe\n");

  RawClient silent(CaminhoSocketControle());
  silent.Send("continue VelkorDFe");  // no line end, connection kept open
  EXPECT_EQ(Ask("status"), "ok: status") << "a silent client holds up nobody";

  EXPECT_EQ(handler_.Requests(),
            (std::vector<std::string>{"status VelkorDFe", "pause VelkorDFe", "status"}));
}

TEST_F(ControlTest, SocketIsPrivateToItsOwnerAndRemovedAtStop) {
  StartServer();
  struct stat info {};
  ASSERT_EQ(stat(CaminhoSocketControle().c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(info.st_uid, geteuid());

  server_.Stop();
  EXPECT_FALSE(fs::exists(CaminhoSocketControle()));
  EXPECT_FALSE(Ask("status").has_value());

  StartServer();  // the same server starts again
  EXPECT_EQ(Ask("status"), "ok: status");
}

TEST_F(ControlTest, StopEndsAClientThatNeverSendsItsLine) {
  StartServer();
  RawClient silent(CaminhoSocketControle());
  ASSERT_TRUE(silent.Connected());
  ASSERT_EQ(Ask("status"), "ok: status");  // the silent client is being served by now
  server_.Stop();
  EXPECT_EQ(silent.ReadToEnd(), "");  // closed, not answered after the read limit
}

// One deadline for the whole request line: a client that sends a byte now and then, each
// well within what a per-read limit would allow, is cut off all the same.
TEST_F(ControlTest, AClientDrippingItsRequestIsCutOffAtTheDeadline) {
  ControlServer server(
      install_.ExecDir() + "drip.sock",
      [&](const std::string& request) { return handler_(request); },
      std::chrono::milliseconds(1000));
  std::string error;
  ASSERT_TRUE(server.Start(error)) << error;
  RawClient drip(server.Path());
  ASSERT_TRUE(drip.Connected());
  // A byte every 200 ms, 100 of them: 20 s if the server never cut the client off.
  bool cutOff = false;
  for (int i = 0; i < 100 && !cutOff; ++i) {
    // The server may answer and close between our wait and this byte: cut off too.
    if (send(drip.Fd(), "a", 1, MSG_NOSIGNAL) != 1) {
      cutOff = true;
      break;
    }
    pollfd answer{drip.Fd(), POLLIN, 0};
    cutOff = poll(&answer, 1, 200) > 0;
  }
  EXPECT_TRUE(cutOff) << "the server still waits for the line";
  EXPECT_EQ(drip.ReadToEnd(), "error: no request line received\n");
  EXPECT_EQ(EnviaPedidoControle(server.Path(), "status", kAnswerMs), "ok: status");
  EXPECT_EQ(handler_.Requests(), std::vector<std::string>{"status"});
}

// Out of descriptors, accept fails while the connection stays pending: the server waits
// between tries instead of spinning on it, and serves the client once descriptors are
// back. The descriptor limit is the process's, so this runs in a child process.
TEST_F(ControlTest, AcceptFailuresBackOffAndTheClientIsServedAfterwards) {
  const std::string path = install_.ExecDir() + "busy.sock";
  ASSERT_TRUE(testing::RunInChildren(1, [&](int) {
    ControlServer server(path, [](const std::string& request) { return "ok: " + request; });
    std::string error;
    if (!server.Start(error)) throw std::runtime_error(error);
    RawClient client(path, true);  // its socket made while descriptors are left
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    rlimit lowered = limit;
    lowered.rlim_cur = std::min<rlim_t>(limit.rlim_cur, 1024);
    setrlimit(RLIMIT_NOFILE, &lowered);
    std::vector<UniqueFd> filler;
    for (UniqueFd fd(dup(0)); fd; fd.reset(dup(0))) filler.push_back(std::move(fd));
    client.Connect();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // accept keeps failing
    filler.clear();
    setrlimit(RLIMIT_NOFILE, &limit);
    if (!client.Connected()) throw std::runtime_error("not connected");
    client.Send("status\n");
    if (client.ReadToEnd() != "ok: status\n") throw std::runtime_error("not served");
  }));
  // The first line of the trouble is lost with the log's own descriptor; its end is told.
  std::smatch found;
  std::string log = Windows1252ToUtf8(testing::ReadFileBytes(CaminhoLog(Now())));
  ASSERT_TRUE(std::regex_search(
      log, found, std::regex(R"(-ControlServer\.Accept = aceitando de novo após (\d+) falha)")))
      << log;
  int failures = std::stoi(found[1]);
  EXPECT_GE(failures, 1);
  EXPECT_LE(failures, 30) << "1.5 s without descriptors took that many tries: no back-off";
}

TEST_F(ControlTest, AWaitingRequestDoesNotHoldUpOthers) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  ControlServer server(install_.ExecDir() + "slow.sock", [&](const std::string& request) {
    if (request == "stop VelkorBackup") released.wait();  // a stop waiting for a long tick
    return "done: " + request;
  });
  std::string error;
  ASSERT_TRUE(server.Start(error)) << error;
  auto stop = std::async(std::launch::async, [&] {
    return EnviaPedidoControle(server.Path(), "stop VelkorBackup", 60000);
  });
  EXPECT_EQ(EnviaPedidoControle(server.Path(), "status", kAnswerMs), "done: status");
  release.set_value();
  EXPECT_EQ(stop.get(), "done: stop VelkorBackup");
}

TEST_F(ControlTest, ASecondServerOnTheSamePathIsRefused) {
  StartServer();
  ControlServer second(CaminhoSocketControle(), [](const std::string&) { return "second"; });
  std::string error;
  EXPECT_FALSE(second.Start(error));
  EXPECT_NE(error.find("another VelkorServiceRDW host or tick (pid " + std::to_string(getpid()) +
                       ") already works on this installation"),
            std::string::npos)
      << error;
  EXPECT_FALSE(second.Running());
  EXPECT_EQ(Ask("status"), "ok: status") << "the first server keeps its socket";
  second.Stop();
  EXPECT_EQ(Ask("status"), "ok: status");
}

TEST_F(ControlTest, AStaleSocketIsReplacedButNoOtherFile) {
  LeaveStaleSocket(CaminhoSocketControle());
  ASSERT_TRUE(fs::exists(CaminhoSocketControle()));
  StartServer();
  EXPECT_EQ(Ask("status"), "ok: status");
  server_.Stop();

  testing::WriteFileBytes(CaminhoSocketControle(), "not a socket");
  std::string error;
  EXPECT_FALSE(server_.Start(error));
  EXPECT_NE(error.find("is not a socket"), std::string::npos) << error;
  EXPECT_EQ(testing::ReadFileBytes(CaminhoSocketControle()), "not a socket");
}

TEST_F(ControlTest, APathTooLongForASocketIsAClearError) {
  ControlServer server(install_.ExecDir() + std::string(120, 'x') + ".sock",
                       [](const std::string&) { return ""; });
  std::string error;
  EXPECT_FALSE(server.Start(error));
  EXPECT_NE(error.find("too long"), std::string::npos) << error;
}

TEST_F(ControlTest, TheClientReportsNoHost) {
  EXPECT_FALSE(Ask("status").has_value());  // no socket file
  LeaveStaleSocket(CaminhoSocketControle());
  EXPECT_FALSE(Ask("status").has_value());  // nobody listening
  EXPECT_FALSE(AguardaHostControle(CaminhoSocketControle(), 300));
  StartServer();
  EXPECT_TRUE(AguardaHostControle(CaminhoSocketControle(), 300));
}

TEST_F(ControlTest, ServiceStopAsksTheLocalHost) {
  StartServer();
  ServiceStop("OUTRAMAQUINA", "VelkorBackup");
  ServiceStop("", "VelkorBackup");
  EXPECT_EQ(handler_.Requests(), std::vector<std::string>{"stop VelkorBackup"});
}

// --- the `ctl` command of the executable ------------------------------------------------

struct ProcessRun {
  int status;
  std::string out, err;
};

ProcessRun RunExecutable(const testing::TempInstallation& install, const std::string& arguments,
                  const std::string& prefix = "") {
  std::string out = install.Root() + "out.txt", err = install.Root() + "err.txt";
  ProcessRun run;
  run.status = testing::RunShell(prefix + std::string(VELKOR_EXECUTABLE) + " --exec-dir '" +
                                 install.ExecDir() + "' " + arguments + " > " + out + " 2> " + err);
  run.out = testing::ReadFileBytes(out);
  run.err = testing::ReadFileBytes(err);
  return run;
}

TEST_F(ControlTest, CtlPrintsTheAnswerAndExitsByItsKind) {
  ControlServer host(CaminhoSocketControle(), [](const std::string& request) -> std::string {
    if (request == "stop VelkorBackup") return "VelkorBackup stopped";
    if (request == "status") return "VelkorBackup running, ticks 3";  // a host of an older build
    return "error: no such thing";
  });
  std::string error;
  ASSERT_TRUE(host.Start(error)) << error;

  ProcessRun stop = RunExecutable(install_, "ctl STOP VelkorBackup");
  EXPECT_EQ(stop.status, 0);
  EXPECT_EQ(stop.out, "VelkorBackup stopped\n");

  ProcessRun refused = RunExecutable(install_, "ctl status VelkorDFe");
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "error: no such thing\n");

  ProcessRun unreadable = RunExecutable(install_, "ctl status --json");
  EXPECT_EQ(unreadable.status, 1);
  EXPECT_EQ(unreadable.out, "");
  EXPECT_NE(unreadable.err.find("not a status list: VelkorBackup running"), std::string::npos)
      << unreadable.err;

  host.Stop();
  for (const char* arguments : {"ctl status", "ctl --wait 1 start VelkorDFe"}) {
    ProcessRun none = RunExecutable(install_, arguments);
    EXPECT_EQ(none.status, 3) << arguments;
    EXPECT_NE(none.err.find("no service host is listening"), std::string::npos) << none.err;
  }
}

// Root bypasses the socket file's mode, so only root can show both guards against another
// user: the file mode keeps them out, and the peer check refuses them if it did not.
TEST_F(ControlTest, AnotherUserIsKeptOut) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a client as another user";
  if (testing::RunShell("command -v setpriv > /dev/null") != 0) GTEST_SKIP() << "no setpriv";
  fs::permissions(install_.Root(), fs::perms::others_exec | fs::perms::group_exec,
                  fs::perm_options::add);
  StartServer();
  const std::string asNobody = "setpriv --reuid=65534 --regid=65534 --clear-groups ";

  ProcessRun byMode = RunExecutable(install_, "ctl status", asNobody);
  EXPECT_EQ(byMode.status, 3) << byMode.err;

  fs::permissions(CaminhoSocketControle(), fs::perms::all);
  ProcessRun byCredentials = RunExecutable(install_, "ctl status", asNobody);
  EXPECT_EQ(byCredentials.status, 1) << byCredentials.err;
  EXPECT_NE(byCredentials.err.find("permission denied"), std::string::npos) << byCredentials.err;
  EXPECT_TRUE(handler_.Requests().empty());

  ProcessRun byRoot = RunExecutable(install_, "ctl pause VelkorBackup");
  EXPECT_EQ(byRoot.status, 0) << byRoot.err;
  EXPECT_EQ(byRoot.out, "ok: pause VelkorBackup\n");
}

}  // namespace
}  // namespace velkor
