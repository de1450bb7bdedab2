#pragma once
// A small real central backup server on 127.0.0.1 (on HttpTestServer): it speaks the event
// protocol of the cloud upload (POST /TDataCentralBackupRDW.EventosBackup/
// EnviaBackupNuvemParticionado with basic authentication, a JSON object of the parameters,
// the volume as Base64 in "Arquivo"), stores every volume it accepts under its "Nome" in a
// folder of its own, and answers as the test chooses: accept, Result false, 401, a body
// that is not JSON, an answer after the client's time-outs, or a volume stored whose answer
// is lost. A volume's Base64 is decoded while the body arrives, as a server that keeps up
// with its line would. At the end the stored volumes are checked as one split archive with
// 7zz.
// POST /bruto/<name> stores the body as it is (the floor of a benchmark).

#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "support/http_server.h"
#include "support/temp_dir.h"

namespace velkor::testing {

class CentralBackupServer {
 public:
  enum class Modo {
    Aceita,        // stores the volume, Result true
    Recusa,        // Result false, nothing stored
    NaoAutoriza,   // 401, nothing stored (also for wrong credentials)
    Lixo,          // a body that is not JSON, nothing stored
    Demora,        // answers Result true 11 s later (past the client's 10 s), nothing stored
    PerdeResposta  // stores the volume, then answers a body that is not JSON
  };

  // One call as received: the parameters without "Arquivo", and its size once decoded.
  struct Chamada {
    std::string Usuario, Senha;  // from the Authorization header
    std::string UserAgent;
    std::string Caminho;
    std::map<std::string, std::string> Parametros;  // each as its JSON text
    std::string Nome;
    int Parte = -1, Total = -1;
    std::size_t Bytes = 0;
  };

  CentralBackupServer();

  int Porta() const { return http_.Porta(); }
  // The answer of the next calls, one per call in order; then `Modo::Aceita`.
  void Modos(std::vector<Modo> modos);
  // From now on every call gets this answer.
  void SempreModo(Modo modo);
  void GuardaCorpos(bool guarda) { http_.GuardaCorpos(guarda); }
  // Once the first `bytes` of the next call's body have arrived, runs acao, then reads on.
  void AoReceberCorpo(std::size_t bytes, std::function<void()> acao);
  // The last call whose body arrived whole, as received.
  RequisicaoRecebida Ultima() const { return http_.Ultima(); }

  std::vector<Chamada> Chamadas() const;
  // Names stored, with how many times each was received and accepted.
  std::map<std::string, int> Recebidos() const;
  // Volumes received again under a stored name with other content (must stay 0).
  int Conflitos() const;
  std::string Pasta() const { return dir_.Path(); }
  std::string Volume(const std::string& nome) const { return dir_ / nome; }

  // `7zz t` of the stored split archive whose final volume is `final` (0 = passes).
  int Testa(const std::string& final) const;
  // DADOS.FBK as the stored archive holds it: the split archive holds the repacked
  // archive (a ZIP with DADOS.FBK alone), extracted with 7zz, then unzip; "" when missing.
  std::string FbkRecebido(const std::string& final) const;

 private:
  // The Base64 of "Arquivo" decoded while the body arrives, in whole groups of four
  // characters, so that the decoding of a large volume overlaps its transfer.
  struct Decodificacao {
    std::size_t procurado = 0;               // body searched for the member so far
    std::size_t inicio = std::string::npos;  // where the member's text starts
    std::size_t lidos = 0;                   // characters of it decoded
    bool completa = false, falhou = false;
    std::string bytes;
  };

  void Acompanha(std::string_view corpo, bool inicio);
  void AvancaDecodificacao(std::string_view corpo);
  // The volume's bytes: decoded while they arrived when that went through, else now.
  bool Decodifica(const std::string& corpo, std::string_view conteudo, std::string& bytes);
  RespostaDeTeste Atende(const RequisicaoRecebida& req);
  Modo ProximoModo();
  // Stores the decoded volume; the same name with other bytes counts a conflict.
  void Guarda(const std::string& nome, const std::string& bytes);

  TempDir dir_, trabalho_;
  mutable std::mutex mutex_;
  std::vector<Modo> modos_;
  Modo sempre_ = Modo::Aceita;
  bool fixo_ = false;
  std::vector<Chamada> chamadas_;
  std::map<std::string, int> recebidos_;
  int conflitos_ = 0;
  std::size_t aoReceberApos_ = 0;
  std::function<void()> aoReceber_;
  // The server thread's alone: the body being read, and its action.
  Decodificacao decodificacao_;
  std::size_t acaoApos_ = 0;
  std::function<void()> acaoDaChamada_;
  HttpTestServer http_;  // last: its thread stops before the state above goes
};

}  // namespace velkor::testing
