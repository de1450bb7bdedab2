/*
 * An HTTP test double of the cloud backup endpoint. It records each call, checks basic credentials
 * against one fixed pair and decodes the Base64 "Arquivo" member of the JSON body. It stores those
 * bytes under the call's Nome and answers by a mode the test queues. Decoding runs while the body
 * streams in through Acompanha, and Decodifica reuses that result only when it matches the final
 * body, otherwise decoding the whole member. Paths under /bruto/ store the raw body. A mutex
 * guards the modes, the call records and the received files.
 */
#include "support/central_backup_server.h"

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <tuple>
#include <utility>

#include "common/base64.h"

namespace velkor::testing {
namespace {

using json = nlohmann::json;

// The only method path accepted as an upload.
constexpr const char* kEvento = "/TDataCentralBackupRDW.EventosBackup/EnviaBackupNuvemParticionado";
constexpr const char* kBruto = "/bruto/";

// A 200 answer whose JSON carries the Result flag and an empty Mensagem.
RespostaDeTeste Resultado(bool aceito) {
  return RespostaDeTeste{200, "", json{{"Mensagem", ""}, {"Result", aceito}}.dump()};
}

RespostaDeTeste Texto(int status, const std::string& corpo) {
  RespostaDeTeste resposta{status, "", corpo};
  resposta.ContentType = "text/html";
  return resposta;
}

constexpr std::string_view kMembro = "\"Arquivo\":\"";

// The body with the Base64 text of "Arquivo" taken out into `conteudo` (a large volume is
// not parsed as a JSON string character by character); the member stays, empty. Base64
// needs no JSON escapes, so the text ends at the next quote.
std::string SemArquivo(const std::string& corpo, std::string_view& conteudo) {
  const auto inicio = corpo.find(kMembro);
  if (inicio == std::string::npos) return corpo;
  const auto texto = inicio + kMembro.size();
  const auto fim = corpo.find('"', texto);
  if (fim == std::string::npos) return corpo;
  // The view points into corpo, so it is valid only while the caller's body lives.
  conteudo = std::string_view(corpo).substr(texto, fim - texto);
  // E.g. {"Arquivo":"QUJD","Nome":"x"} comes back as {"Arquivo":"","Nome":"x"}, with conteudo
  // viewing QUJD.
  return corpo.substr(0, texto) + corpo.substr(fim);
}

// A bare file name: no folder, nothing that climbs.
bool NomeSimples(const std::string& nome) {
  // Rejects empty, dot and dot-dot names and any slash, so stored files stay directly in the
  // server's folder.
  return !nome.empty() && nome != "." && nome != ".." && nome.find('/') == std::string::npos;
}

// User and password of a basic Authorization header; empty when there is none.
std::pair<std::string, std::string> Credenciais(const std::string& cabecalho) {
  const std::string prefixo = "Basic ";
  if (cabecalho.rfind(prefixo, 0) != 0) return {};
  std::string texto;
  try {
    // A header that is not valid Base64 yields no credentials rather than an error.
    texto = Base64Decode(cabecalho.substr(prefixo.size()));
  } catch (const std::exception&) {
    return {};
  }
  const auto doisPontos = texto.find(':');
  if (doisPontos == std::string::npos) return {};
  // Split at the first colon, so the password part may itself hold colons.
  return {texto.substr(0, doisPontos), texto.substr(doisPontos + 1)};
}

}  // namespace

CentralBackupServer::CentralBackupServer() {
  http_.Responde([this](const RequisicaoRecebida& req) { return Atende(req); });
  http_.AcompanhaCorpo([this](std::string_view corpo, bool inicio) { Acompanha(corpo, inicio); });
}

// Arms a one-off action for the next upload, run once its received body reaches bytes; a later
// call replaces an action not yet taken.
void CentralBackupServer::AoReceberCorpo(std::size_t bytes, std::function<void()> acao) {
  std::lock_guard<std::mutex> lock(mutex_);
  aoReceberApos_ = bytes;
  aoReceber_ = std::move(acao);
}

void CentralBackupServer::Acompanha(std::string_view corpo, bool inicio) {
  // The action belongs to the call that starts next, never to the rest of an earlier one
  // that the server is still reading.
  if (inicio) {
    // A new body starts a fresh decoding, so no state from the previous request carries over.
    decodificacao_ = {};
    std::lock_guard<std::mutex> lock(mutex_);
    acaoDaChamada_ = std::exchange(aoReceber_, nullptr);
    acaoApos_ = aoReceberApos_;
  }
  AvancaDecodificacao(corpo);
  // corpo is the body received so far, so its size is a running count; exchange clears the action
  // before running it, so it fires once per call.
  if (acaoDaChamada_ && corpo.size() >= acaoApos_) std::exchange(acaoDaChamada_, nullptr)();
}

// The whole groups of the member's text that have arrived decoded onto what came before;
// the last group (it may carry "=") once the closing quote is here. Anything a decoding in
// pieces could take otherwise than the whole text's (a "=" inside) leaves it to the whole.
void CentralBackupServer::AvancaDecodificacao(std::string_view corpo) {
  Decodificacao& d = decodificacao_;
  if (d.completa || d.falhou) return;
  // Until the member is found, the next search restarts one character less than the marker's
  // length before the end, so a marker split across arrivals is still found.
  if (d.inicio == std::string::npos) {
    const auto membro = corpo.find(kMembro, d.procurado);
    if (membro == std::string::npos) {
      d.procurado = corpo.size() < kMembro.size() ? 0 : corpo.size() - kMembro.size() + 1;
      return;
    }
    d.inicio = membro + kMembro.size();
  }
  // resto starts after the text already decoded, so each arrival decodes only new characters.
  const std::string_view resto = corpo.substr(std::min(corpo.size(), d.inicio + d.lidos));
  const auto aspas = resto.find('"');
  const std::size_t grupos = resto.size() / 4;
  // Without the closing quote, whole 4-character groups are taken except the last, which may be
  // the padded end; e.g. 14 characters make 3 groups, of which 2 (8 characters) are decoded now.
  const std::size_t n = aspas != std::string::npos ? aspas : (grupos > 1 ? grupos - 1 : 0) * 4;
  if (n == 0 && aspas == std::string::npos) return;
  const std::string_view pedaco = resto.substr(0, n);
  std::optional<std::string> bytes;
  // A partial piece holding "=" is left undecoded and marked failed, which hands the work to the
  // whole-text decode in Decodifica.
  if (aspas != std::string::npos || pedaco.find('=') == std::string::npos)
    bytes = TryBase64Decode(pedaco);
  if (!bytes) {
    d.falhou = true;
    return;
  }
  d.bytes += *bytes;
  d.lidos += n;
  // Complete once the closing quote has been reached; later arrivals then return at once.
  d.completa = aspas != std::string::npos;
}

bool CentralBackupServer::Decodifica(const std::string& corpo, std::string_view conteudo,
                                     std::string& bytes) {
  // The streamed state is taken and reset, so it serves one request; it is used only if it covered
  // the very member SemArquivo found, at the same offset and length.
  Decodificacao d = std::exchange(decodificacao_, {});
  if (d.completa && !d.falhou && d.inicio == std::size_t(conteudo.data() - corpo.data()) &&
      d.lidos == conteudo.size()) {
    bytes = std::move(d.bytes);
    return true;
  }
  // Otherwise the whole member is decoded; false when it is not valid Base64.
  std::optional<std::string> decodificados = TryBase64Decode(conteudo);
  if (decodificados) bytes = std::move(*decodificados);
  return decodificados.has_value();
}

// The modes are used one per call, in order; once they run out, calls are accepted.
void CentralBackupServer::Modos(std::vector<Modo> modos) {
  std::lock_guard<std::mutex> lock(mutex_);
  modos_ = std::move(modos);
  fixo_ = false;
}

// Every later call gets this mode until Modos is called again.
void CentralBackupServer::SempreModo(Modo modo) {
  std::lock_guard<std::mutex> lock(mutex_);
  modos_.clear();
  sempre_ = modo;
  fixo_ = true;
}

CentralBackupServer::Modo CentralBackupServer::ProximoModo() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (fixo_ || modos_.empty()) return fixo_ ? sempre_ : Modo::Aceita;
  Modo modo = modos_.front();
  modos_.erase(modos_.begin());
  return modo;
}

std::vector<CentralBackupServer::Chamada> CentralBackupServer::Chamadas() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return chamadas_;
}

std::map<std::string, int> CentralBackupServer::Recebidos() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return recebidos_;
}

int CentralBackupServer::Conflitos() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return conflitos_;
}

void CentralBackupServer::Guarda(const std::string& nome, const std::string& bytes) {
  const std::string path = dir_ / nome;
  std::lock_guard<std::mutex> lock(mutex_);
  // A name already received that arrives with different bytes counts as a conflict; the file is
  // overwritten with the latest bytes either way.
  if (recebidos_.count(nome) && ReadFileBytes(path) != bytes) ++conflitos_;
  ++recebidos_[nome];
  WriteFileBytes(path, bytes);
}

RespostaDeTeste CentralBackupServer::Atende(const RequisicaoRecebida& req) {
  // Raw uploads skip credentials, modes and the call record.
  if (req.Caminho.rfind(kBruto, 0) == 0) {
    const std::string nome = req.Caminho.substr(std::string(kBruto).size());
    if (!NomeSimples(nome)) return Texto(400, "nome inválido");
    WriteFileBytes(dir_ / nome, req.Corpo);
    return Texto(200, "ok");
  }
  Chamada chamada;
  chamada.Caminho = req.Caminho;
  chamada.UserAgent = req.Cabecalho("User-Agent");
  std::tie(chamada.Usuario, chamada.Senha) = Credenciais(req.Cabecalho("Authorization"));
  // The mode is taken before validation, so even a rejected call uses up one queued mode.
  const Modo modo = ProximoModo();
  const bool autorizado = chamada.Usuario == "Velkor" && chamada.Senha == "Harpel7731";

  std::string_view conteudo;
  // Parsed without exceptions; invalid JSON gives a discarded value that fails is_object.
  json parametros = json::parse(SemArquivo(req.Corpo, conteudo), nullptr, false);
  std::string bytes;
  // On this non-const object, a missing Nome is inserted as null by operator[], which then fails
  // is_string.
  bool valido = req.Metodo == "POST" && req.Caminho == kEvento && parametros.is_object() &&
                parametros.contains("Arquivo") && parametros["Nome"].is_string();
  if (valido) {
    valido = Decodifica(req.Corpo, conteudo, bytes);
    // Arquivo is dropped, so the recorded parameters hold only the small members, each as its JSON
    // text.
    parametros.erase("Arquivo");
    for (const auto& [nome, valor] : parametros.items()) chamada.Parametros[nome] = valor.dump();
    chamada.Nome = parametros["Nome"].get<std::string>();
    if (parametros.contains("Parte") && parametros["Parte"].is_number_integer())
      chamada.Parte = parametros["Parte"].get<int>();
    if (parametros.contains("Total") && parametros["Total"].is_number_integer())
      chamada.Total = parametros["Total"].get<int>();
    chamada.Bytes = bytes.size();
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Every call other than a raw upload is recorded, including those then refused.
    chamadas_.push_back(chamada);
  }
  // Credentials are checked before the body, so a bad login gets 401 even with a malformed
  // request; NaoAutoriza gives 401 to the right ones too.
  if (!autorizado || modo == Modo::NaoAutoriza) return Texto(401, "<html>401</html>");
  if (!valido || !NomeSimples(chamada.Nome)) return Texto(400, "pedido inválido");
  switch (modo) {
    case Modo::Recusa: return Resultado(false);
    case Modo::Lixo: return Texto(200, "<html>isto não é JSON</html>");
    // Accepts, but the answer is held back eleven seconds and nothing is stored.
    case Modo::Demora: {
      RespostaDeTeste resposta = Resultado(true);
      resposta.Atraso = std::chrono::seconds(11);
      return resposta;
    }
    // The file is stored, yet the answer is HTML, so the client gets no JSON result for an upload
    // that did arrive.
    case Modo::PerdeResposta:
      Guarda(chamada.Nome, bytes);
      return Texto(200, "<html>resposta perdida</html>");
    // Aceita and any other mode store the file and accept.
    default: Guarda(chamada.Nome, bytes); return Resultado(true);
  }
}

int CentralBackupServer::Testa(const std::string& final) const {
  // Runs 7zz's archive test on the named file inside the storage folder and returns the shell's
  // status.
  return RunShell("cd '" + dir_.Path() + "' && 7zz t '" + final + "' > /dev/null 2>&1");
}

std::string CentralBackupServer::FbkRecebido(const std::string& final) const {
  const std::string destino = trabalho_ / "extraido";
  const std::string fbk = trabalho_ / "DADOS.FBK";
  // Output of an earlier extraction is removed first, so stale files are never read.
  RunShell("rm -rf '" + destino + "' '" + fbk + "'");
  // The archive is extracted to a work folder, then DADOS.FBK is piped out of the zip found there;
  // empty when either step fails.
  if (RunShell("cd '" + dir_.Path() + "' && 7zz x -y '-o" + destino + "' '" + final +
               "' > /dev/null 2>&1") != 0 ||
      RunShell("unzip -p '" + destino + "'/*.zip DADOS.FBK > '" + fbk + "'") != 0)
    return {};
  return ReadFileBytes(fbk);
}

}  // namespace velkor::testing
