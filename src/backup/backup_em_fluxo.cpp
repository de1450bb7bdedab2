/*
 * The archive is opened for streamed reading. When its first entry is a .zip, that inner archive
 * is unpacked and read in its place. The FBK entries it holds are then collected, and Restaura
 * pipes one entry's bytes into gbak.
 */
#include "backup/backup_em_fluxo.h"

#include <cstdio>
#include <stdexcept>

#include "backup/caminhos_backup.h"
#include "common/files.h"
#include "common/utf8.h"
#include "zip/extract.h"
#include "zip/stream_reader.h"

namespace velkor {
namespace {

// The files a backup run puts in its archive, in the order they are restored.
const char* const kFbks[] = {"DADOS.FBK", "XML.FBK"};

}  // namespace

BackupEmFluxo::BackupEmFluxo(const std::string& archive, const std::string& pasta)
    : arquivo_(std::make_unique<ArquivoEmFluxo>(archive)) {
  const auto& entradas = arquivo_->Entradas();
  // Only the first entry is checked, with its name lowercased. The first name extracted becomes
  // the inner archive.
  if (!entradas.empty() && EndsWith(LowerCase(entradas.front().name), ".zip")) {
    std::vector<std::string> nomes;
    if (!ExtraiZip(archive, pasta, false, nomes))
      throw std::runtime_error("não foi possível extrair o ZIP interno de " + archive +
                               " (ver o log)");
    nomeInterno_ = nomes.front();
    interno_ = pasta + nomes.front();
    arquivo_ = std::make_unique<ArquivoEmFluxo>(interno_);
  }
  // Entries are looked up in kFbks order, so DADOS.FBK comes first. Each keeps its own name and
  // case as stored in the archive.
  for (const char* fbk : kFbks) {
    const std::int64_t indice = arquivo_->Indice(fbk);
    if (indice >= 0) fbks_.push_back(arquivo_->Entradas()[static_cast<std::size_t>(indice)].name);
  }
}

BackupEmFluxo::~BackupEmFluxo() {
  // The reader is destroyed before the unpacked file it reads is removed.
  arquivo_.reset();
  if (!interno_.empty()) std::remove(interno_.c_str());
}

ResultadoGbak BackupEmFluxo::Restaura(const std::string& gbak, const std::string& fbk,
                                      const std::string& banco,
                                      const CredenciaisGbak& credenciais) const {
  const std::int64_t indice = arquivo_->Indice(fbk);
  ResultadoGbak recusado;
  // Bytes of -1 mark a refusal made before gbak ran.
  recusado.bytes = -1;
  if (indice < 0) {
    recusado.falha = fbk + " não encontrado no arquivo";
    return recusado;
  }
  if (std::string recusa = arquivo_->Recusa(PastaPai(banco)); !recusa.empty()) {
    recusado.falha = recusa;
    return recusado;
  }
  return ExecutaGbakRestoreDeFluxo(gbak, banco, credenciais, [&](const EscritaNoGbak& escreve) {
    std::int64_t total = 0;
    arquivo_->Le(static_cast<std::uint64_t>(indice), [&](std::string_view bloco) {
      // Throwing ends the read as soon as gbak stops accepting data. The total counts only the
      // blocks that were handed over.
      if (!escreve(bloco)) throw std::runtime_error("gbak deixou de ler o backup");
      total += static_cast<std::int64_t>(bloco.size());
    });
    return total;
  });
}

}  // namespace velkor
