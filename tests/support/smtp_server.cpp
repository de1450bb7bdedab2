/*
 * Runs smtp_server.py as a child in a temporary folder, with a fresh self-signed certificate when
 * TLS is asked for, and reads back what it stored. It stores a .json and .eml pair per message,
 * plus an events.log of lines. Construction sets error_ instead of throwing when Python, openssl
 * or the start fails; pid_ and port_ come from StartPythonServer, and the destructor passes pid_
 * to StopChild. AnalisaMensagem runs mail_parse.py on a stored message and parses its JSON output.
 */
#include "support/smtp_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/python_server.h"

namespace velkor::testing {
namespace fs = std::filesystem;
// mailDir_ is built from dir_, so dir_ must be constructed first, which the member declaration
// order decides.
SmtpServer::SmtpServer(Opcoes opcoes) : mailDir_(dir_.Path() + "mail/") {
  fs::create_directories(mailDir_);
  if (!fs::exists(kPython)) {
    error_ = std::string(kPython) + " not installed";
    return;
  }
  // Without TLS no certificate is made. If openssl fails, error_ is already set and the server is
  // never started.
  if (opcoes.tls != Tls::Nenhum && !CriaCertificado()) return;
  Inicia(opcoes);
}

bool SmtpServer::CriaCertificado() {
  // A certificate for the name and the address the tests connect to.
  std::string command = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
                        " -subj /CN=localhost -addext subjectAltName=IP:127.0.0.1,DNS:localhost"
                        " -keyout " + ShellQuoted(dir_.Path() + "key.pem") + " -out " + ShellQuoted(Certificado()) +
                        " > " + ShellQuoted(dir_.Path() + "openssl.log") + " 2>&1";
  // openssl's output goes to openssl.log, which becomes the error text when the command fails.
  if (RunShell(command) != 0) {
    error_ = "openssl failed: " + ReadFileBytes(dir_.Path() + "openssl.log");
    return false;
  }
  return true;
}

bool SmtpServer::Inicia(const Opcoes& opcoes) {
  std::vector<std::string> args = {SupportScript("smtp_server.py"), "--dir", mailDir_};
  // kModos is indexed by the numeric value of opcoes.tls, so its order must match the order of the
  // Tls enumerators, with Nenhum first.
  static constexpr const char* kModos[] = {"none", "starttls", "implicit"};
  args.insert(args.end(), {"--tls", kModos[static_cast<int>(opcoes.tls)]});
  if (opcoes.tls != Tls::Nenhum)
    args.insert(args.end(), {"--cert", Certificado(), "--key", dir_.Path() + "key.pem"});
  if (opcoes.auth) args.insert(args.end(), {"--user", kUsuario, "--password", kSenha});
  if (!opcoes.recusa.empty()) args.insert(args.end(), {"--refuse", opcoes.recusa});
  // The script writes its port into the mail folder, and its output goes to server.log.
  PythonServer server = StartPythonServer(args, mailDir_ + "port", dir_.Path() + "server.log");
  pid_ = server.pid;
  port_ = server.port;
  error_ = server.error;
  // port_ stays 0 when the start failed, and error_ then holds the reason. pid_ can still be set
  // after a timeout, so the destructor stops it.
  return port_ > 0;
}

SmtpServer::~SmtpServer() {
  StopChild(pid_);
}

std::vector<SmtpServer::Recebida> SmtpServer::Mensagens() const {
  std::vector<std::string> nomes;
  for (const auto& entry : fs::directory_iterator(mailDir_))
    if (entry.path().extension() == ".json") nomes.push_back(entry.path().stem().string());
  // Messages come back in name order of their stems. at() throws when a field is missing from a
  // .json.
  std::sort(nomes.begin(), nomes.end());
  std::vector<Recebida> mensagens;
  for (const auto& nome : nomes) {
    auto info = nlohmann::json::parse(ReadFileBytes(mailDir_ + nome + ".json"));
    Recebida recebida;
    recebida.mailFrom = info.at("mail_from").get<std::string>();
    recebida.rcptTos = info.at("rcpt_tos").get<std::vector<std::string>>();
    recebida.tls = info.at("tls").get<bool>();
    recebida.authenticated = info.at("authenticated").get<bool>();
    recebida.path = mailDir_ + nome + ".eml";
    mensagens.push_back(std::move(recebida));
  }
  return mensagens;
}

std::vector<std::string> SmtpServer::Eventos() const {
  std::vector<std::string> linhas;
  std::ifstream in(mailDir_ + "events.log");
  // A missing log reads as no lines, because the stream simply fails.
  for (std::string linha; std::getline(in, linha);) linhas.push_back(linha);
  return linhas;
}

std::size_t SmtpServer::ContaEventos(const std::string& prefixo) const {
  auto linhas = Eventos();
  // rfind at 0 matches only lines that start with prefixo.
  return std::size_t(std::count_if(linhas.begin(), linhas.end(),
                                   [&](const std::string& l) { return l.rfind(prefixo, 0) == 0; }));
}

nlohmann::json AnalisaMensagem(const std::string& emlPath, const std::string& extractDir) {
  fs::create_directories(extractDir);
  std::string command = std::string(kPython) + " " + ShellQuoted(SupportScript("mail_parse.py")) + " " +
                        ShellQuoted(emlPath) + " " + ShellQuoted(extractDir);
  FILE* pipe = ::popen(command.c_str(), "r");
  // Both a pipe that cannot start and a nonzero exit from the script throw, so output is parsed
  // only after the script succeeded.
  if (pipe == nullptr) throw std::runtime_error("could not run " + command);
  std::string output;
  char buffer[4096];
  // Reads all of stdout before pclose, so the script is never left blocked on a full pipe.
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  if (::pclose(pipe) != 0) throw std::runtime_error("mail_parse.py failed on " + emlPath);
  return nlohmann::json::parse(output);
}

}  // namespace velkor::testing
