// ServiceStop: a stop request to the host listening in PastaExec.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "service/control_client.h"
#include "support/temp_dir.h"

namespace velkor {
namespace {

namespace fs = std::filesystem;

// A listening socket at the host's control path, as the service host opens it.
class FakeHostSocket {
 public:
  FakeHostSocket() : fd_(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string path = CaminhoSocketControle();
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    bound_ = fd_ >= 0 && path.size() < sizeof address.sun_path &&
             bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
             listen(fd_, 4) == 0;
  }
  ~FakeHostSocket() { close(fd_); }

  bool Listening() const { return bound_; }

  bool HasPendingConnection() const {
    pollfd p{fd_, POLLIN, 0};
    return poll(&p, 1, 0) == 1;
  }

  // Accepts one client, reads its request line and answers it.
  std::string ServeOneRequest() const {
    int client = accept(fd_, nullptr, nullptr);
    if (client < 0) return "accept failed";
    std::string line;
    char c = 0;
    while (read(client, &c, 1) == 1 && c != '\n') line += c;
    const char answer[] = "OK\n";
    write(client, answer, sizeof answer - 1);
    close(client);
    return line;
  }

 private:
  int fd_;
  bool bound_ = false;
};

TEST(ServiceStop, WithNoHostListeningReturnsQuietly) {
  testing::TempInstallation install;
  ServiceStop("", "VelkorBackup");  // no socket file at all

  // A socket file left behind by a host that is gone.
  { FakeHostSocket stale; }
  ASSERT_TRUE(fs::exists(CaminhoSocketControle()));
  ServiceStop("", "VelkorBackup");
}

TEST(ServiceStop, AsksTheLocalHostToStopTheService) {
  testing::TempInstallation install;
  EXPECT_EQ(CaminhoSocketControle(), install.ExecDir() + "VelkorServiceRDW.sock");
  FakeHostSocket host;
  ASSERT_TRUE(host.Listening());

  ServiceStop("OUTRAMAQUINA", "VelkorBackup");
  EXPECT_FALSE(host.HasPendingConnection()) << "another machine's services are not ours";

  std::string request;
  std::thread server([&] { request = host.ServeOneRequest(); });
  ServiceStop("", "VelkorBackup");
  server.join();
  EXPECT_EQ(request, "stop VelkorBackup");
}

TEST(ServiceStop, GivesUpWhenTheHostNeverAnswers) {
  testing::TempInstallation install;
  FakeHostSocket host;  // listens but never accepts
  ASSERT_TRUE(host.Listening());
  ServiceStop("", "VelkorBackup");
  EXPECT_TRUE(host.HasPendingConnection());
}

}  // namespace
}  // namespace velkor
