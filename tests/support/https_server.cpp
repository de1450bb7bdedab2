/*
 * Drives an HTTPS server script through files in a temporary directory. The constructor starts the
 * script with the PKI's server certificate and key, plus the CA when client certificates are
 * required. Answers are written as JSON files for the script to read, and recorded requests are
 * read back from the JSON files in requests.
 */
#include "support/https_server.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "common/base64.h"
#include "support/python_server.h"

namespace velkor::testing {
namespace fs = std::filesystem;
namespace {

// A missing folder yields an empty list, and an error midway returns what was gathered so far.
std::vector<std::string> RequestFiles(const std::string& folder) {
  std::vector<std::string> files;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().extension() == ".json") files.push_back(it->path().string());
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

HttpsTestServer::HttpsTestServer(const TestPki& pki, bool exigeCertificadoCliente) {
  // The queue folder exists before the script starts, so Enfileira can rename into it.
  fs::create_directories(dir_ / "queue");
  std::vector<std::string> args = {SupportScript("https_server.py"), "--dir", dir_.Path(),
                                   "--cert", pki.ServerCert(), "--key", pki.ServerKey()};
  if (exigeCertificadoCliente) args.insert(args.end(), {"--client-ca", pki.CaFile()});
  PythonServer server = StartPythonServer(args, dir_ / "port", dir_ / "server.log");
  pid_ = server.pid;
  port_ = server.port;
  error_ = server.error;
}

HttpsTestServer::~HttpsTestServer() { StopChild(pid_); }

std::string HttpsTestServer::EscreveResposta(const RespostaDeTeste& resposta) {
  // Each answer gets its own numbered body file, so a later answer never overwrites a body an
  // earlier one still names. Only status, content type, body and delay are passed on.
  const std::string corpo = dir_ / ("body-" + std::to_string(++respostas_));
  WriteFileBytes(corpo, resposta.Corpo);
  nlohmann::json answer{{"status", resposta.Status},
                        {"content_type", resposta.ContentType},
                        {"body_file", corpo},
                        {"delay", resposta.Atraso.count() / 1000.0}};
  return answer.dump();
}

void HttpsTestServer::Responde(const RespostaDeTeste& resposta) {
  // Renaming a complete temporary file means the reader sees either the old answer or the whole
  // new one.
  WriteFileBytes(dir_ / "answer.tmp", EscreveResposta(resposta));
  fs::rename(dir_ / "answer.tmp", dir_ / "answer.json");
}

void HttpsTestServer::Enfileira(const RespostaDeTeste& resposta) {
  char nome[16];
  // Takes the number EscreveResposta is about to use, zero-padded so names sort numerically: 9 and
  // 10 become 000009 and 000010.
  std::snprintf(nome, sizeof nome, "%06d", respostas_ + 1);
  const std::string conteudo = EscreveResposta(resposta);
  WriteFileBytes(dir_ / "answer-queue.tmp", conteudo);
  fs::rename(dir_ / "answer-queue.tmp", dir_ / ("queue/" + std::string(nome) + ".json"));
}

std::vector<RequisicaoRecebida> HttpsTestServer::Requisicoes() const {
  std::vector<RequisicaoRecebida> requisicoes;
  for (const std::string& file : RequestFiles(dir_ / "requests")) {
    const auto gravada = nlohmann::json::parse(ReadFileBytes(file));
    RequisicaoRecebida requisicao;
    requisicao.Metodo = gravada["method"];
    requisicao.Caminho = gravada["path"];
    for (const auto& header : gravada["headers"])
      requisicao.Cabecalhos.emplace_back(header[0].get<std::string>(), header[1].get<std::string>());
    requisicao.Corpo = Base64Decode(gravada["body"].get<std::string>());
    requisicoes.push_back(std::move(requisicao));
  }
  return requisicoes;
}

std::vector<std::string> HttpsTestServer::Clientes() const {
  std::vector<std::string> clientes;
  for (const std::string& file : RequestFiles(dir_ / "requests"))
    clientes.push_back(nlohmann::json::parse(ReadFileBytes(file))["client"]);
  return clientes;
}

}  // namespace velkor::testing
