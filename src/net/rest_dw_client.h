#pragma once
// Calls of named events on the suite's central server: POST http://HOST:PORT/<group>/<event>
// (or https:// when the client says so)
// with HTTP basic authentication; the body is a JSON object of the input parameters by name,
// a 2xx answer a JSON object of the output parameters by name ("Result" a JSON boolean). A
// non-2xx status or a member "error" is the server's error text. A file's bytes travel as
// a Base64 JSON string.

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "net/http.h"

namespace velkor {

struct RestDWCliente {
  std::string Host;
  int Porta = 299;
  // "http", or "https": the peer verified against CadeiaCA (a PEM file; empty: the system's
  // store) unless VerificaTLS is off.
  std::string Esquema = "http";
  bool VerificaTLS = true;
  std::string CadeiaCA;
  std::string Usuario, Senha;
  int ConnectTimeout = 3000;  // ms
  int RequestTimeout = 10000;  // ms without any byte moving
  std::string UserAgent;       // empty: no User-Agent header

  // The central server as the settings give it: Config.ini, section INSTALACAO, keys
  // CentralHost, CentralPorta (299), CentralUsuario and CentralSenha (the built-in account).
  static RestDWCliente DaConfiguracao();
};

struct [[nodiscard]] RetornoEvento {
  bool Enviado = false;         // the server was reached and answered
  std::string Erro;             // the server's error text (non-2xx or member "error")
  nlohmann::json Parametros;    // the output parameters (a JSON object) when no error
};

// An input parameter of a file's bytes, sent as a Base64 string: the request body's last
// member. The file is read and encoded while the body goes out, so neither its bytes nor
// their Base64 is ever held whole. A file that does not keep its size until it is sent
// fails the call (it throws, the body cut short: the server never gets a whole one).
struct BlocoDeArquivo {
  std::string Nome;           // the parameter's name
  int Descritor = -1;         // the file, open for reading; read from its start
  std::uint64_t Tamanho = 0;  // its size as checked before the call
  std::string Caminho;        // names it in the messages
};

// Calls one event. A server that cannot be reached (no host set, refused, time-out) gives
// Enviado false with the transport's message in Erro. The trace shows the URL and the
// answer's status, never the parameters (they may carry whole files).
RetornoEvento ChamaEvento(const RestDWCliente& FCliente, const std::string& FGrupo,
                          const std::string& FEvento, const nlohmann::ordered_json& FEntrada,
                          const BlocoDeArquivo* FBloco = nullptr);

// The server's answer read as ChamaEvento returns it (Enviado true): the error text of a
// non-2xx status, of a member "error" or of a body that is not a JSON object, else the
// output parameters.
RetornoEvento LeRetornoEvento(const RespostaHttp& resposta);

// "Result" as the server writes it: a JSON boolean (a text "true" or the number 1 too).
bool ResultVerdadeiro(const nlohmann::json& FParametros);

}  // namespace velkor
