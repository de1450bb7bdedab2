/*
 * Gathers a closing step's documents into batches and writes them into their group folders.
 * Adiciona either counts a document as absent at once (an empty key, or one that cannot name a
 * file) or queues it in pendentes_. When a hundred are queued, Grava fetches the whole batch's XML
 * from the archive in one call and writes each file, printing it when asked. The caller must call
 * Grava after its last Adiciona, or a final partial batch is never written. The counters filled
 * along the way are reported by RegistraTotais.
 */
#include "contabil/lote_fechamento.h"

#include <cstdint>
#include <filesystem>
#include <map>

#include "common/log.h"
#include "common/trace.h"
#include "fiscal/arquivo_xml.h"
#include "fiscal/data_operacao.h"
#include "fiscal/impressao/impressao_fiscal.h"

namespace velkor {
namespace {

// Documents of one batch: the XML of a hundred is a few MB at most.
constexpr std::size_t kTamanhoDoLote = 100;

}  // namespace

bool LoteFechamento::Adiciona(const std::string& FChave, const std::string& FGrupo,
                              const std::string& sufixo, bool pdf, std::string identificacao) {
  // The target path is the group folder plus key plus suffix, built up front so the queued entry
  // carries it to Grava.
  Documento documento{FChave, pacote_.Pasta(FGrupo) + FChave + sufixo, std::move(identificacao),
                      pdf};
  if (FChave.empty()) {  // an NFC-e whose status names no archived document
    Ausente(documento, "Arquivo xml não encontrado");
    return true;
  }
  // A key that fails the check is logged and counted without its folder being made; returning true
  // lets the step go on to the next document.
  if (!ChaveNomeiaArquivo(FChave)) {
    if (!documento.identificacao.empty()) AdicionaLog(documento.identificacao);
    AdicionaLog("-Chave \"" + FChave + "\" fora da forma de uma chave fiscal, documento ignorado;");
    ++ausentes_;
    return true;
  }
  // The folder is made before queuing, so a folder that cannot be made stops the step before any
  // of this document is written.
  if (!pacote_.CriaPasta(FGrupo)) return false;
  // Once any document asks for a printout, imprime_ stays set, so the totals report printouts even
  // when none succeeded.
  imprime_ = imprime_ || pdf;
  pendentes_.push_back(std::move(documento));
  // For example, the hundredth Adiciona writes all hundred queued documents and empties the queue.
  if (pendentes_.size() >= kTamanhoDoLote) Grava();
  return true;
}

void LoteFechamento::Grava() {
  std::vector<std::string> chaves;
  chaves.reserve(pendentes_.size());
  for (const Documento& documento : pendentes_) chaves.push_back(documento.chave);
  // One lookup covers the batch; a key with no entry in the returned map is logged as absent
  // instead of raising.
  const std::map<std::string, std::string> arquivos = operacao_.ArquivosXML(chaves);
  for (const Documento& documento : pendentes_) {
    const auto xml = arquivos.find(documento.chave);
    if (xml == arquivos.end())
      Ausente(documento, "Arquivo xml não encontrado");
    else
      GravaDocumento(documento, xml->second);
  }
  pendentes_.clear();
}

void LoteFechamento::GravaDocumento(const Documento& documento, const std::string& xml) {
  GravaArquivoDoLote(documento.arquivo, xml);
  ++gravados_;
  if (documento.pdf) Imprime(documento);
}

void LoteFechamento::Imprime(const Documento& documento) {
  // The printout sits beside the XML under the same stem, so X.xml gets X.pdf.
  const std::string pdf =
      std::filesystem::path(documento.arquivo).replace_extension(".pdf").string();
  int folhas = 0;
  std::string motivo;
  if (ImprimeDocumentoFiscal(documento.arquivo, pdf, operacao_.OpcoesDeImpressao(), folhas,
                             motivo)) {
    ++impressos_;
    return;
  }
  // A failed printout leaves the XML in the package; it is counted apart from ausentes_.
  Identifica(documento);
  AdicionaLog("-Impressão do documento não gerada: " + motivo + ";");
  ++naoImpressos_;
}

void LoteFechamento::Identifica(const Documento& documento) {
  if (!documento.identificacao.empty()) AdicionaLog(documento.identificacao);
  // The key line is skipped when the identification already contains the key, so it is not
  // repeated.
  if (!documento.chave.empty() &&
      documento.identificacao.find(documento.chave) == std::string::npos)
    AdicionaLog("-Chave do arquivo = " + documento.chave + ";");
}

void LoteFechamento::Ausente(const Documento& documento, const std::string& motivo) {
  Identifica(documento);
  AdicionaLog("-" + motivo + ";");
  ++ausentes_;
}

void LoteFechamento::RegistraTotais(const Trace& trace) const {
  trace.Detail("Arquivos xml gravados", static_cast<std::int64_t>(gravados_));
  // The printout line appears only when some document asked for one; the failure and absence lines
  // appear only when nonzero.
  if (imprime_) trace.Detail("Impressões geradas", static_cast<std::int64_t>(impressos_));
  if (naoImpressos_ > 0)
    trace.Detail("Impressões não geradas", static_cast<std::int64_t>(naoImpressos_));
  if (ausentes_ > 0)
    trace.Detail("Documentos fora do pacote", static_cast<std::int64_t>(ausentes_));
}

}  // namespace velkor
