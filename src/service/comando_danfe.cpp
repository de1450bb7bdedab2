#include "service/comando_danfe.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <filesystem>
#include <unordered_map>

#include "common/files.h"
#include "common/folders.h"
#include "common/unique_fd.h"
#include "common/utf8.h"
#include "fiscal/data_operacao.h"
#include "fiscal/impressao/impressao_fiscal.h"
#include "session/instalacao_local.h"
#include "session/session.h"

namespace velkor {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A run of many documents says how far it is at most this often.
constexpr auto kIntervaloProgresso = std::chrono::seconds(2);

// One document of the call: its XML, its PDF, and why it is refused before it is read.
struct Documento {
  std::string xml, pdf, recusa;
};

// The settings a closing would print with: the emitter (whose folder keeps the logo), then
// the DANFE's and DANFCE's. Without an installation the database engine is not even started:
// its start is most of a one-document call.
OpcoesImpressao OpcoesDaInstalacao(std::ostream& err) {
  const std::string semInstalacao = MotivoSemInstalacao();
  if (!semInstalacao.empty()) {
    err << "VelkorServiceRDW danfe: " << PastaExec() << " is not an installation ("
        << semInstalacao << "); default settings used\n";
    return {};
  }
  try {
    TDataSession session("Danfe");
    TDataOperacao operacao(session);
    static_cast<void>(operacao.ConfiguraNFe(0, TDataOperacao::kNFeEmitida));
    operacao.ConfiguraDANFCe();
    return operacao.OpcoesDeImpressao();
  } catch (const std::exception& e) {
    err << "VelkorServiceRDW danfe: printout settings of the installation not read (" << e.what()
        << "); default settings used\n";
    return {};
  }
}

// `danfe XML PDF`, the first form of the command: two arguments, the second a PDF's name
// and the first no folder.
bool UmXmlESeuPdf(const std::vector<std::string>& entradas, const std::string& pastaSaida) {
  std::error_code falha;
  return pastaSaida.empty() && entradas.size() == 2 && EndsWith(LowerCase(entradas[1]), ".pdf") &&
         !fs::is_directory(entradas[0], falha);
}

std::string PdfDe(const std::string& xml, const std::string& pastaSaida) {
  if (pastaSaida.empty()) return fs::path(xml).replace_extension(".pdf").string();
  return (fs::path(pastaSaida) / fs::path(xml).stem()).string() + ".pdf";
}

// The `*.xml` files (any case) of the folder, not those below it, sorted by name; false with
// the reason when the folder cannot be opened.
bool XmlsDaPasta(const std::string& pasta, std::vector<std::string>& xmls, std::string& recusa) {
  const UniqueFd fd(::open(pasta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) {
    recusa = std::strerror(errno);
    return false;
  }
  for (const std::string& nome : NomesNaPasta(fd.get())) {
    struct stat info {};
    if (EndsWith(LowerCase(nome), ".xml") && ::fstatat(fd.get(), nome.c_str(), &info, 0) == 0 &&
        S_ISREG(info.st_mode))
      xmls.push_back((fs::path(pasta) / nome).string());
  }
  return true;
}

// Two XMLs whose PDFs would have one name: the first keeps it, the others are refused
// rather than printed over it.
void RecusaPdfsRepetidos(std::vector<Documento>& documentos) {
  std::unordered_map<std::string, std::size_t> primeiro;
  for (std::size_t i = 0; i < documentos.size(); ++i) {
    Documento& d = documentos[i];
    if (!d.recusa.empty()) continue;
    std::error_code falha;
    const auto [dono, novo] =
        primeiro.try_emplace(fs::absolute(d.pdf, falha).lexically_normal().string(), i);
    if (!novo)
      d.recusa = "its PDF " + d.pdf + " is already that of " + documentos[dono->second].xml +
                 " in this call";
  }
}

// What the arguments name: the first form's one document, or each file given and each XML of
// each folder given, in the order given.
std::vector<Documento> Documentos(const std::vector<std::string>& entradas,
                                  const std::string& pastaSaida) {
  if (UmXmlESeuPdf(entradas, pastaSaida)) return {{entradas[0], entradas[1], ""}};
  std::vector<Documento> documentos;
  for (const std::string& entrada : entradas) {
    std::error_code falha;
    if (!fs::is_directory(entrada, falha)) {
      documentos.push_back({entrada, PdfDe(entrada, pastaSaida), ""});
      continue;
    }
    std::vector<std::string> xmls;
    std::string recusa;
    if (XmlsDaPasta(entrada, xmls, recusa) && xmls.empty()) recusa = "the folder has no .xml file";
    if (!recusa.empty()) documentos.push_back({entrada, "", recusa});
    for (const std::string& xml : xmls) documentos.push_back({xml, PdfDe(xml, pastaSaida), ""});
  }
  RecusaPdfsRepetidos(documentos);
  return documentos;
}

// Prints one document and says so on `out`, or why not on `err`; true when printed.
bool Imprime(const Documento& d, const OpcoesImpressao& opcoes, std::ostream& out,
             std::ostream& err) {
  std::string erro = d.recusa;
  try {
    int folhas = 0;
    if (erro.empty() && ImprimeDocumentoFiscal(d.xml, d.pdf, opcoes, folhas, erro)) {
      out << d.pdf << ": " << folhas << (folhas == 1 ? " page" : " pages") << "\n";
      return true;
    }
  } catch (const std::exception& e) {
    erro = e.what();  // an XML that cannot be opened: the next documents still print
  }
  err << "VelkorServiceRDW danfe: " << d.xml << " not printed: " << erro << "\n";
  return false;
}

}  // namespace

int ComandoDanfe(const std::vector<std::string>& entradas, const std::string& pastaSaida,
                 std::ostream& out, std::ostream& err) {
  const std::vector<Documento> documentos = Documentos(entradas, pastaSaida);
  const OpcoesImpressao opcoes = OpcoesDaInstalacao(err);
  const std::size_t total = documentos.size();
  std::size_t impressos = 0, feitos = 0;
  Clock::time_point proximoAviso = Clock::now() + kIntervaloProgresso;
  for (const Documento& documento : documentos) {
    impressos += Imprime(documento, opcoes, out, err) ? 1 : 0;
    if (++feitos < total && Clock::now() >= proximoAviso) {
      err << "VelkorServiceRDW danfe: " << feitos << " of " << total << " documents done, "
          << feitos - impressos << " not printed\n";
      proximoAviso = Clock::now() + kIntervaloProgresso;
    }
  }
  const std::size_t falhas = total - impressos;
  if (total > 1 && falhas > 0)
    err << "VelkorServiceRDW danfe: " << impressos << " printed, " << falhas << " not printed\n";
  else if (total > 1)
    out << impressos << " printed, 0 not printed\n";
  return falhas == 0 ? 0 : 1;
}

}  // namespace velkor
