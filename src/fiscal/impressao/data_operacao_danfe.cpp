// The printouts of the operations module: the DANFE settings read from the database and the
// PDF of a document's XML.

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include "common/folders.h"
#include "common/files.h"
#include "common/trace.h"
#include "common/utf8.h"
#include "data/database_utils.h"
#include "fiscal/arquivo_xml.h"
#include "fiscal/data_operacao.h"
#include "fiscal/impressao/imagem_logo.h"
#include "fiscal/impressao/impressao_fiscal.h"
#include "session/parametro.h"
#include "session/session.h"
#include "session/session_pessoa.h"

namespace velkor {
namespace {

namespace fs = std::filesystem;

// Upper bound for each configured margin, in millimetres.
constexpr float kMargemMaximaDoA4Mm = 50;

// A null or non-numeric field gives 0; the value is clamped to 0–50 mm then converted, e.g. 10 mm
// → about 28.35 pt.
float MargemDe(const Dataset& FClient, const std::string& FCampo) {
  const double mm = ValorCampo(FClient, FCampo).TryFloat().value_or(0);
  return static_cast<float>(std::clamp(mm, 0.0, double{kMargemMaximaDoA4Mm})) * OpcoesDanfe::kMilimetro;
}

double DecimalDe(const Dataset& FClient, const std::string& FCampo) {
  return ValorCampo(FClient, FCampo).TryFloat().value_or(0);
}

// A broken logo must not stop the printouts: they go without it.
bool LogoLegivel(const std::string& arquivo, const Trace& trace) {
  // Decoding the file is the whole test; the decoded picture is discarded and read again when
  // drawn.
  try {
    static_cast<void>(LeImagemLogo(arquivo));
    return true;
  } catch (const std::runtime_error& e) {
    trace.Note(std::string("-") + e.what() + "; DANFE impresso sem logotipo");
    return false;
  }
}

// "nota.xml" becomes "nota.pdf" in the same folder; a name without extension gets ".pdf" appended.
std::string ComExtensaoPdf(const std::string& FArquivoXML) {
  return fs::path(FArquivoXML).replace_extension(".pdf").string();
}

}  // namespace

// Reads the configuration row with ID 1; on failure returns false before touching
// `impressao_.danfe`, so the previous settings stay in use.
bool TDataOperacao::ConfiguraDANFe() {
  Trace trace(Method("ConfiguraDANFe"));
  if (!CarregaConfiguracao(configNFe_, "SELECT * FROM SYSTEM_CONFIG_NFE WHERE ID_CONFIGNFE = 1;")) {
    trace.Result(false);
    return false;
  }
  TDataSessionParametro& parametros = Sessao().Parametros();
  OpcoesDanfe o;
  o.tributosFonte = Trim(TextoDe(configNFe_, "DANFE_CHAVE_TRIB"));
  o.email = Trim(TextoDe(configNFe_, "DANFE_EMAIL"));
  // The desktop's border width counts half points; a PDF line thinner than 1/4 point vanishes.
  o.espessuraBorda = std::clamp(InteiroDe(configNFe_, "DANFE_ESPESSURA_BORDA") * 0.5f, 0.25f, 3.0f);
  o.exibeFatura = LigadoEm(configNFe_, "DANFE_EXIB_FATURA");
  o.expandeAdicionais = LigadoEm(configNFe_, "DANFE_EXPAND_DADOSADD");
  o.marcaDagua = Trim(TextoDe(configNFe_, "DANFE_MARCADAGUA"));
  o.margemDireita = MargemDe(configNFe_, "DANFE_MARG_DIREITA");
  o.margemEsquerda = MargemDe(configNFe_, "DANFE_MARG_ESQUERDA");
  o.margemInferior = MargemDe(configNFe_, "DANFE_MARG_INFERIOR");
  o.margemSuperior = MargemDe(configNFe_, "DANFE_MARG_SUPERIOR");
  const int canhoto = InteiroDe(configNFe_, "DANFE_POS_CANHOTO");
  // Values other than 0 and 1 leave the default, stub at the top.
  if (canhoto == 0 || canhoto == 1) o.canhotoNoRodape = canhoto == 1;
  o.sistema = Trim(parametros.Parametro("DANFeSistema", "Velkor - Sulvano").AsString());
  // Stored as read; the renderer falls back to it only when the XML's tpImp is neither 1 nor 2.
  o.tipo = InteiroDe(configNFe_, "DANFE_TIPO");
  o.tributosTipo = InteiroDe(configNFe_, "DANFE_TRIB_TIPO");
  o.tributosPercentual = DecimalDe(configNFe_, "DANFE_TRIB_PERCENT");
  o.logo = LogoDoEmitente(trace);
  // Assigned in one step once every field is read, so a failure above never leaves a half-filled
  // set.
  impressao_.danfe = o;

  // The desktop's report templates, preview, status window and copies have no meaning for
  // a PDF drawn here: traced only.
  trace.Detail("Modelo", PastaExec() + "Reports/" +
                             parametros.Parametro("NFeDANFeReport", "DANFeRetratoNovo").AsString() +
                             ".fr3");
  trace.Detail("ModeloEvento", PastaExec() + "Reports/" +
                                   parametros.Parametro("NFeEventoReport", "EVENTOS").AsString() +
                                   ".fr3");
  trace.Detail("FormularioContinuo", LigadoEm(configNFe_, "DANFE_FORM_CONTINUO"));
  trace.Detail("MostraPreview", LigadoEm(configNFe_, "DANFE_MOSTRAR_PREVIEW"));
  trace.Detail("MostraStatus", LigadoEm(configNFe_, "DANFE_MOSTRAR_STATUS"));
  trace.Detail("NumCopias", InteiroDe(configNFe_, "DANFE_NUM_COPIAS"));
  trace.Detail("Usuario", "SERVIDOR");
  trace.Detail("Tipo", o.tipo);
  trace.Detail("CanhotoNoRodape", o.canhotoNoRodape);
  trace.Detail("ExibeFatura", o.exibeFatura);
  trace.Detail("ExpandeAdicionais", o.expandeAdicionais);
  trace.Detail("MarcaDagua", o.marcaDagua);
  trace.Detail("Logo", o.logo);
  trace.Detail("Sistema", o.sistema);
  trace.Result(true);
  return true;
}

// The issuer's logo comes from the database column, written to a fixed file in a folder named
// after the issuer; each call overwrites that file.
std::string TDataOperacao::LogoDoEmitente(const Trace& trace) {
  std::optional<Dataset> logo =
      SelectSQL(ConDADOS(), "SELECT LOGO_NFE FROM EMITENTES WHERE ID_PESSOA = 1;");
  // A failed query, no row or a null column all mean no logo.
  if (!logo || logo->IsEmpty() || logo->Field(0).IsNull()) return "";
  const std::string pasta =
      PastaExecArquivos() + NomeSeguroParaCaminho(configuracao_.Emitente.Nome) + "/Logo/";
  const std::string arquivo = pasta + "LogoDANFe.bmp";
  std::error_code erro;
  // With an error_code this never throws; a folder that already exists is not an error.
  fs::create_directories(pasta, erro);
  if (erro) {
    trace.Note("-Pasta do logotipo não criada (" + pasta + "): " + erro.message());
    return "";
  }
  GravaArquivoInteiro(arquivo, logo->Field(0).AsBytes());
  // The file stays on disk even when it does not decode; only its path is withheld.
  return LogoLegivel(arquivo, trace) ? arquivo : "";
}

// Always returns true: a missing DANFE or NFC-e configuration only falls back to defaults, and
// ConfiguraDANFe runs first so the producer line can be copied.
bool TDataOperacao::ConfiguraDANFCe() {
  Trace trace(Method("ConfiguraDANFCe"));
  if (!ConfiguraDANFe()) trace.Note("Configuração do DANFE não lida; valores padrão");
  static_cast<void>(CarregaConfiguracao(configNFCe_, "SELECT * FROM CONFIG_NFCE;"));
  OpcoesDanfce& o = impressao_.danfce;
  o.sistema = impressao_.danfe.sistema;
  // The roll's width is the printer's: 80 mm unless the parameter says otherwise.
  o.largura_mm = static_cast<float>(std::clamp<std::int64_t>(
      ParametroInteiro(Sessao().Parametros().Parametro("NFCeDANFCeLarguraBobina", 80), 80), 48,
      112));
  const std::string logo = PastaExecArquivos() +
                           NomeSeguroParaCaminho(configuracao_.Emitente.Nome) +
                           "/Logo/LogoDANFCe.bmp";
  // Unlike the DANFE logo, this one is not written from the database: it is used only if the file
  // already exists and decodes.
  o.logo = fs::exists(logo) && LogoLegivel(logo, trace) ? logo : "";
  trace.Detail("LarguraBobina", static_cast<int>(o.largura_mm));
  trace.Detail("Logo", o.logo);
  trace.Detail("Modelo",
               PastaExec() + "Reports/" +
                   Sessao().Parametros().Parametro("NFCeDANFCeReport", "DANFeNFCe").AsString() +
                   ".fr3");
  trace.Result(true);
  return true;
}

// Uses whatever `impressao_` holds, so the Configura methods must run first for the database
// settings to apply; on failure returns an empty path, the reason only traced.
std::string TDataOperacao::ArquivoXMLToArquivoPDF(const std::string& FArquivoXML,
                                                  const std::string& FArquivoPDF) {
  Trace trace(Method("ArquivoXMLToArquivoPDF"));
  trace.Detail("FArquivoXML", FArquivoXML);
  trace.Detail("FArquivoPDF", FArquivoPDF);
  const std::string pdf = FArquivoPDF.empty() ? ComExtensaoPdf(FArquivoXML) : FArquivoPDF;
  int folhas = 0;
  std::string motivo;
  if (!ImprimeDocumentoFiscal(FArquivoXML, pdf, impressao_, folhas, motivo)) {
    trace.Note("-PDF não gerado (" + FArquivoXML + "): " + motivo);
    trace.Result("");
    return "";
  }
  trace.Detail("Folhas", folhas);
  trace.Result(pdf);
  return pdf;
}

}  // namespace velkor
