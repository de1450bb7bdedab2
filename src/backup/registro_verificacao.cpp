/*
 * Keeps a JSON record of verification verdicts keyed by each archive's resolved path.
 * RegistraVerificacao reads the whole record, drops any entry for the same path, puts the new one
 * first, trims the list to kMaximoVerificacoes and writes the file again whole. Reading is all or
 * nothing: a missing, oversized or unparsable file gives an empty list.
 */
#include "backup/registro_verificacao.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "common/config_ini.h"
#include "common/durable_file.h"
#include "common/files.h"
#include "common/folders.h"
#include "common/json_texto.h"

namespace velkor {
namespace {

namespace fs = std::filesystem;
using ordered_json = nlohmann::ordered_json;

// Two hundred verdicts take some 60 KB; anything far larger is not our record.
constexpr std::uint64_t kTamanhoMaximo = 4 * 1024 * 1024;

std::int64_t Segundos(DateTime moment) {
  return std::chrono::duration_cast<std::chrono::seconds>(moment.time_since_epoch()).count();
}

ordered_json Objeto(const VerificacaoRegistrada& v) {
  ordered_json o;
  o["path"] = v.arquivo;
  o["size"] = v.tamanho;
  o["modified"] = v.modificado;
  // Registro reads "time" back, never this text, so the two cannot disagree on reading.
  o["verified"] = FormatDateTime("yyyy-MM-ddThh:mm:ss", v.quando);  // for a person reading it
  o["time"] = Segundos(v.quando);
  o["ok"] = v.ok;
  o["summary"] = v.resumo;
  return o;
}

// at() throws on a missing key or a wrong type, which VerificacoesRegistradas turns into an empty
// record; only "summary" may be absent.
VerificacaoRegistrada Registro(const ordered_json& o) {
  VerificacaoRegistrada v;
  v.arquivo = o.at("path").get<std::string>();
  v.tamanho = o.at("size").get<std::int64_t>();
  v.modificado = o.at("modified").get<std::int64_t>();
  v.quando = DateTime(std::chrono::seconds(o.at("time").get<std::int64_t>()));
  v.ok = o.at("ok").get<bool>();
  v.resumo = o.value("summary", "");
  return v;
}

}  // namespace

std::string CaminhoRegistroVerificacoes() { return PastaExec() + "BackupVerify.json"; }

VerificacaoRegistrada IdentificaArquivo(const std::string& archive) {
  VerificacaoRegistrada v;
  std::error_code ec;
  const fs::path absoluto = fs::absolute(archive, ec);
  const fs::path canonico = fs::weakly_canonical(absoluto, ec);
  // When resolution fails, the unresolved absolute path is used as the key.
  v.arquivo = ec ? absoluto.string() : canonico.string();
  struct stat info {};
  // A missing or non-regular file leaves tamanho at -1 and modificado at 0, the values
  // MesmoArquivo later compares.
  if (::stat(v.arquivo.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
    v.tamanho = static_cast<std::int64_t>(info.st_size);
    v.modificado = static_cast<std::int64_t>(info.st_mtim.tv_sec);
  }
  return v;
}

std::vector<VerificacaoRegistrada> VerificacoesRegistradas() {
  std::vector<VerificacaoRegistrada> registros;
  try {
    std::string bytes, recusa;
    std::error_code ec;
    // A missing file is an empty record, not a failure; a file larger than kTamanhoMaximo is
    // refused.
    if (!fs::exists(CaminhoRegistroVerificacoes(), ec) ||
        !LeArquivoComum(CaminhoRegistroVerificacoes(), kTamanhoMaximo, "", bytes, recusa))
      return registros;
    const ordered_json documento = ordered_json::parse(bytes);
    for (const ordered_json& o : documento.at("archives")) registros.push_back(Registro(o));
  } catch (const std::exception&) {
    return {};  // a damaged record proves nothing
  }
  return registros;
}

void RegistraVerificacao(const std::string& archive, bool ok, const std::string& resumo) {
  VerificacaoRegistrada nova = IdentificaArquivo(archive);
  nova.quando = Now();
  nova.ok = ok;
  nova.resumo = resumo;
  std::vector<VerificacaoRegistrada> registros = VerificacoesRegistradas();
  // At most one entry per path: a new verdict replaces the old one instead of standing beside it.
  std::erase_if(registros, [&](const auto& v) { return v.arquivo == nova.arquivo; });
  registros.insert(registros.begin(), nova);
  // With 200 kept and a new path, the new entry goes in front and the oldest, now 201st, is cut.
  if (registros.size() > kMaximoVerificacoes) registros.resize(kMaximoVerificacoes);
  ordered_json lista = ordered_json::array();
  for (const auto& v : registros) lista.push_back(Objeto(v));
  ordered_json documento;
  documento["archives"] = std::move(lista);
  // Private like Config.ini: a replaced file keeps its mode and owner.
  WriteFileDurably(CaminhoRegistroVerificacoes(),
                   TextoJson(documento, 1) + "\n",
                   {.mode = 0600, .exactMode = true, .keepsReplaced = true});
}

}  // namespace velkor
