/*
 * Sets up and runs a private Firebird server process. Prepare builds a root of links to the
 * system's files with configuration files of its own, picks a port and creates the database with
 * isql. Start then forks the server on that root and lock folder and waits for the port. Stop and
 * the destructor end the child, and SecaoDados and Aponta pass the port, path and credentials to
 * the code under test.
 */
#include "support/firebird_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "db/connection.h"
#include "support/sockets.h"

namespace velkor::testing {
namespace fs = std::filesystem;
namespace {

constexpr const char* kSystemRoot = "/usr/lib/x86_64-linux-gnu/firebird/3.0";
constexpr const char* kServer = "/usr/sbin/firebird";

// Binds a loopback socket to port 0 so the kernel picks a free port, reads the chosen number back
// and closes the socket; the number then goes into firebird.conf.
int FreePort() {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(s);
  return ntohs(addr.sin_port);
}

}  // namespace

FirebirdServer::FirebirdServer(const std::string& user, const std::string& password, bool demo)
    : user_(user), password_(password) {
  if (!fs::exists(kServer)) {
    error_ = std::string(kServer) + " not installed";
    return;
  }
  if (Prepare(demo)) Start();
}

bool FirebirdServer::Prepare(bool demo) {
  std::string root = dir_.Path() + "root/";
  fs::create_directories(root + "intl");
  fs::create_directories(dir_.Path() + "lock");
  // Links to the system's files, but configuration files of our own (never written
  // through a link into the system's configuration).
  for (const auto& entry : fs::directory_iterator(kSystemRoot)) {
    std::string name = entry.path().filename().string();
    if (name == "firebird.conf" || name == "databases.conf" || name == "intl") continue;
    fs::create_symlink(entry.path(), root + name);
  }
  for (const auto& entry : fs::directory_iterator(std::string(kSystemRoot) + "/intl"))
    fs::copy_file(fs::canonical(entry.path()), root + "intl/" + entry.path().filename().string());
  port_ = FreePort();
  WriteFileBytes(root + "firebird.conf",
                 "RemoteServicePort = " + std::to_string(port_) +
                     "\nRemoteBindAddress = 127.0.0.1\nServerMode = Super\n"
                     "AuthServer = Srp\nUserManager = Srp\nWireCrypt = Enabled\n");
  // databases.conf names the test database under the alias tcp and makes it its own security
  // database, so the users created in it are the ones the server checks.
  WriteFileBytes(root + "databases.conf",
                 "tcp = " + DatabasePath() + "\n{\n  SecurityDatabase = tcp\n}\n");
  // The script creates the database as SYSDBA and adds the given user with the Srp plugin. It then
  // loads the suite schema and, for demo, the demo data, committing after each step.
  WriteFileBytes(dir_.Path() + "create.sql",
                 "CREATE DATABASE '" + DatabasePath() +
                     "' USER 'SYSDBA' DEFAULT CHARACTER SET WIN1252;\n"
                     "CREATE USER " +
                     user_ + " PASSWORD '" + password_ +
                     "' USING PLUGIN Srp;\n"
                     "COMMIT;\nINPUT '" VELKOR_SOURCE_DIR "/schema/dados.sql';\nCOMMIT;\n"
                     "INPUT '" VELKOR_SOURCE_DIR "/schema/host.sql';\nCOMMIT;\n" +
                     (demo ? "INPUT '" VELKOR_SOURCE_DIR "/schema/demo.sql';\nCOMMIT;\n" : ""));
  // isql runs under the same FIREBIRD root and FIREBIRD_LOCK folder that the server gets later.
  std::string env = "FIREBIRD=" + root + " FIREBIRD_LOCK=" + dir_.Path() + "lock ";
  if (RunShell(env + "isql-fb -q -bail -ch UTF8 -i " + dir_.Path() + "create.sql > " + dir_.Path() +
               "create.log 2>&1") != 0) {
    error_ = "isql failed: " + ReadFileBytes(dir_.Path() + "create.log");
    return false;
  }
  return true;
}

bool FirebirdServer::Start() {
  // A second Start while the child still runs does nothing.
  if (pid_ > 0) return true;
  pid_ = ::fork();
  if (pid_ == 0) {
    // This runs in the child. putenv keeps pointers to these strings, which stay alive because
    // execl replaces the process image right after; 127 is the exit status when execl fails.
    std::string root = "FIREBIRD=" + dir_.Path() + "root", lock = "FIREBIRD_LOCK=" + dir_.Path() + "lock";
    ::putenv(root.data());
    ::putenv(lock.data());
    ::execl(kServer, kServer, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Polls up to 100 times, 100 ms apart, which is about 10 s; on time-out the child is stopped so
  // that no server is left running.
  for (int i = 0; i < 100; ++i) {
    if (LoopbackPortListening(port_)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  Stop();
  error_ = "server did not listen on port " + std::to_string(port_);
  return false;
}

FirebirdServer::~FirebirdServer() { Stop(); }

void FirebirdServer::Stop() {
  StopChild(pid_);
  pid_ = -1;
}

std::string FirebirdServer::SecaoDados() const {
  return "[DADOS]\nProtocol=TCPIP\nServer=127.0.0.1\nPort=" + std::to_string(port_) +
         "\nDatabase=" + DatabasePath() + "\n";
}

void FirebirdServer::Aponta(Connection& conexao) const {
  conexao.Params().Protocol = "TCPIP";
  conexao.Params().Server = "127.0.0.1";
  conexao.Params().Port = std::to_string(port_);
  conexao.Params().Database = DatabasePath();
  conexao.Params().User_Name = user_;
  conexao.Params().Password = password_;
}

}  // namespace velkor::testing
