/*
 * Loads the emitter, the NF-e or NFC-e settings and the digital certificate of one fiscal document
 * into configuracao_, and moves document XML between files and the XML table of the archive
 * database. ConfiguraNFe and ConfiguraNFCe each reset configuracao_ first. They then select the
 * emitter (SelecionaEmitente also fills dadosPessoaNF_ and certificado_), load their configuration
 * rows, fill the folders and the general and web-service settings, and finally load the
 * certificate through CertificadoDoEmitente and trace everything. ChaveToArquivoXML may call
 * either of them to find the folder of a key's model, so it replaces configuracao_ as a side
 * effect. ArquivaXML, ArquivoNoArquivo and ArquivosXML read and write the XML table by CHAVE,
 * while IdArquivoFromNFCe finds the key under which an NFC-e's XML, or that of the event that
 * ended it, is filed.
 */
#include "fiscal/data_operacao.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

#include "common/config_ini.h"
#include "fiscal/dfe_status.h"
#include "common/files.h"
#include "common/folders.h"
#include "common/secret.h"
#include "common/trace.h"
#include "common/utf8.h"
#include "data/database_utils.h"
#include "fiscal/arquivo_xml.h"
#include "fiscal/certificado_digital.h"
#include "session/empresa.h"
#include "session/parametro.h"
#include "session/session.h"
#include "session/session_pessoa.h"

namespace velkor {
namespace {

namespace fs = std::filesystem;

// ConfiguraParametrosComuns sets this as the alert format of both models.
constexpr const char* kFormatoAlerta = "%DESCRICAO%\r\n%MSG%.";
// A fixed wait for both models; it is not read from the parameters.
constexpr int kAguardarConsultaRet = 100;         // ms
// Longer keys are dropped by ArquivosXML and refused by ArquivaXML before any query is sent; the
// length is counted in UTF-8 characters.
constexpr std::size_t kTamanhoChaveArquivo = 64;  // XML.CHAVE
// Keys of one query of ArquivosXML: a hundred documents' XML is a few MB at most.
constexpr std::size_t kChavesPorConsulta = 100;
// The largest NF-e are a few hundred KB; a file far larger is no fiscal document's XML.
constexpr std::uint64_t kTamanhoMaximoXML = 16 * 1024 * 1024;
// TP_EVENTO that IdArquivoFromNFCe looks up for a cancelled NFC-e.
constexpr const char* kEventoCancelamento = "110111";
// TP_EVENTO that IdArquivoFromNFCe looks up for an NFC-e whose number was voided.
constexpr const char* kEventoInutilizacao = "102";

// One lookup by the primary key per key, in one statement. Not "CHAVE IN (?, ...)": the
// engine compares each row read with every value of the list, and a hundred keys took
// twice as long as a query per key.
std::string ConsultaDeChaves(std::size_t n) {
  const std::string umaChave = "SELECT CHAVE,ARQUIVO FROM XML WHERE CHAVE = ?";
  std::string sql = umaChave;
  // Gives n copies joined by UNION ALL with one placeholder each, so the caller must bind exactly
  // n values. For n = 3 the text holds three SELECTs and three '?'. UNION ALL keeps duplicates, so
  // a key passed twice returns its row twice.
  for (std::size_t i = 1; i < n; ++i) sql += " UNION ALL " + umaChave;
  return sql + ";";
}

// The environment as a tpAmb code: 1 production; anything else homologation, where a
// document has no fiscal effect.
int AmbienteDe(int FValor) { return FValor == 1 ? 1 : 2; }

// The folder of Config.ini INSTALACAO/NFeCertificados, where installed certificates are.
std::string PastaCertificados() {
  // The default is a Certificados folder under the executable's folder.
  const std::string padrao = PastaExec() + "Certificados/";
  const std::string pasta = Trim(ParametroIni("INSTALACAO", "NFeCertificados", padrao, false));
  // A value of blanks only falls back to the default; any other value gets a trailing delimiter so
  // that file names can be appended to it.
  return pasta.empty() ? padrao : WithDelim(pasta);
}

}  // namespace

TDataOperacao::TDataOperacao(TDataSession& session) : TDataPadrao(session, "DataOperacao") {}

// ---- the emitter ----------------------------------------------------------------------------

void TDataOperacao::CarregaDadosEmitente(int FIdPessoa) {
  // A query that failed is logged and leaves the table empty: an emitter without data.
  static_cast<void>(SelectSQL(dadosPessoaNF_, ConDADOS(),
                              "SELECT * FROM VIEW_DADOS_PESSOA_NF WHERE ID_PESSOA = ?;", true,
                              {FIdPessoa}));
}

// The document's id FId is bound as a parameter, but FTabela and FCampoId go into the SQL text as
// they are; the shown callers pass only fixed names. When the document has no operation, or its
// operation has no emitter, COALESCE falls back to emitter 1.
bool TDataOperacao::SelecionaEmitente(const std::string& FTabela, const std::string& FCampoId,
                                      int FId, const Trace& trace) {
  int idPessoa = Sessao().Empresa().IdPessoa();
  // The session company is loaded first, so it stands when there is no document table or the
  // document's emitter is not found.
  CarregaDadosEmitente(idPessoa);
  if (!FTabela.empty()) {
    std::optional<Dataset> emitente =
        SelectSQL(ConDADOS(),
                  "SELECT emt.ID_PESSOA FROM EMITENTES emt WHERE emt.ID_PESSOA = COALESCE((SELECT "
                  "opr.ID_EMITENTE FROM " +
                      FTabela +
                      " doc LEFT JOIN OPERACAO opr ON opr.ID_OPERACAO = "
                      "doc.ID_OPERACAO WHERE doc." +
                      FCampoId + " = ?),1);",
                  {FId});
    // A missing emitter and a failed query are treated alike: the company loaded above is kept.
    if (!emitente || emitente->IsEmpty()) {
      trace.Note("Emitente do documento não encontrado entre os emitentes, mantida a empresa " +
                 std::to_string(Sessao().Empresa().IdPessoa()));
    } else {
      const int idEmitente = static_cast<int>(emitente->Field(0).AsInteger());
      // Reloading is skipped when the emitter is already the loaded person, and also when the id
      // is 0 or below.
      if (idEmitente > 0 && idEmitente != InteiroDe(dadosPessoaNF_, "ID_PESSOA")) {
        idPessoa = idEmitente;
        CarregaDadosEmitente(idEmitente);
      }
    }
  }
  // The emitter is filled from whatever dadosPessoaNF_ holds now; an IdPessoa of 0 means no data
  // was found, and the return value reports it.
  PreencheEmitente();
  // The certificate row is looked up for the emitter finally chosen, not for the session company.
  static_cast<void>(SelectSQL(certificado_, ConDADOS(),
                              "SELECT * FROM CONFIG_CERTIFICADO WHERE ID_EMITENTE = ?;", true,
                              {configuracao_.Emitente.IdPessoa}));
  if (configuracao_.Emitente.IdPessoa == 0)
    trace.Note("Dados do emitente " + std::to_string(idPessoa) +
               " não encontrados (VIEW_DADOS_PESSOA_NF)");
  return configuracao_.Emitente.IdPessoa != 0;
}

// The view's values are cleaned as they are copied: names are trimmed and CNPJCPF keeps only its
// digits, so punctuation is dropped.
void TDataOperacao::PreencheEmitente() {
  EmitenteNFe& emitente = configuracao_.Emitente;
  emitente.IdPessoa = InteiroDe(dadosPessoaNF_, "ID_PESSOA");
  emitente.Nome = Trim(TextoDe(dadosPessoaNF_, "XNOME"));
  emitente.CNPJCPF = OnlyDigits(TextoDe(dadosPessoaNF_, "CNPJCPF"));
  emitente.UF = Trim(TextoDe(dadosPessoaNF_, "UF"));
  emitente.CUF = InteiroDe(dadosPessoaNF_, "CUF");
}

// ---- the configurations ---------------------------------------------------------------------

bool TDataOperacao::CarregaConfiguracao(Dataset& FClient, const std::string& sql) {
  // False when the query fails; both callers then give up the whole configuration.
  return SelectSQL(FClient, ConDADOS(), sql, true);
}

// The parameters the NF-e and the NFC-e share, and the web-service tries of FPrefixo
// ("NFe" or "NFCe"), whose defaults differ.
void TDataOperacao::ConfiguraParametrosComuns(const std::string& FPrefixo) {
  TDataSessionParametro& parametros = Sessao().Parametros();
  const bool nfce = FPrefixo == "NFCe";
  GeralNFe& geral = configuracao_.Geral;
  geral.FormatoAlerta = kFormatoAlerta;
  geral.RetirarAcentos = true;
  geral.RetirarEspacos = true;
  geral.Salvar = false;
  geral.ValidarDigest = false;
  geral.VersaoDF = Trim(parametros.Parametro("NFeVersaoDF", "4.00").AsString());
  // These values come from the CONFIG_CERTIFICADO row, so SelecionaEmitente must run before this
  // method, as both callers ensure.
  geral.SSLLib = InteiroDe(certificado_, "SSLLIB");
  geral.SSLCryptLib = InteiroDe(certificado_, "CRYPTLIB");
  geral.SSLHttpLib = InteiroDe(certificado_, "HTTPLIB");
  geral.SSLXmlSignLib = InteiroDe(certificado_, "SSLXMLSIGNLIB");

  WebServicesNFe& ws = configuracao_.WebServices;
  ws.AguardarConsultaRet = kAguardarConsultaRet;
  // Each default appears twice: once as the parameter's default and once as ParametroInteiro's
  // fallback. The NFC-e waits 1000 ms between tries, the NF-e 100 ms.
  ws.IntervaloTentativas = static_cast<int>(ParametroInteiro(
      parametros.Parametro(FPrefixo + "WebServIntervalo", nfce ? 1000 : 100), nfce ? 1000 : 100));
  ws.Tentativas = static_cast<int>(
      ParametroInteiro(parametros.Parametro(FPrefixo + "WebServTentativas", 3), 3));
  // The time-out defaults to 10000 ms for the NFC-e and 1000 ms for the NF-e.
  ws.TimeOut = static_cast<int>(ParametroInteiro(
      parametros.Parametro(FPrefixo + "WebServTimeOut", nfce ? 10000 : 1000), nfce ? 10000 : 1000));
  ws.QuebradeLinha = "|";
  ws.Salvar = false;
  ws.SSLType = InteiroDe(certificado_, "SSLTYPE");
}

// An emitter without a CONFIG_CERTIFICADO row is accepted with only a note and an unloaded
// certificate. Once a row exists, it must yield a loaded certificate, or the configuration fails.
bool TDataOperacao::CertificadoDoEmitente(const Trace& trace) {
  if (certificado_.IsEmpty()) {
    trace.Note("Emitente " + std::to_string(configuracao_.Emitente.IdPessoa) +
               " sem certificado digital configurado (nenhuma linha de CONFIG_CERTIFICADO com "
               "ID_EMITENTE = " + std::to_string(configuracao_.Emitente.IdPessoa) + ")");
    return true;
  }
  return ConfiguraNFeCertificado();
}

// FTpDocto chooses where the emitter comes from: kNFeEmitida through NFE, kNFeRecebida through
// NFCOMPRA, and any other value keeps the session company. FIdNFe 0 selects no document, so the
// emitter falls back to 1 if that is among the emitters.
bool TDataOperacao::ConfiguraNFe(int FIdNFe, int FTpDocto) {
  Trace trace(Method("ConfiguraNFe"));
  trace.Detail("FIdNFe", FIdNFe);
  trace.Detail("FTpDocto", FTpDocto);
  // The reset drops every setting left by a previous call, including one made for the other model.
  configuracao_ = {};
  const bool emitente = FTpDocto == kNFeEmitida ? SelecionaEmitente("NFE", "ID_NFE", FIdNFe, trace)
                        : FTpDocto == kNFeRecebida
                            ? SelecionaEmitente("NFCOMPRA", "ID_NFCOMPRA", FIdNFe, trace)
                            : SelecionaEmitente("", "", FIdNFe, trace);
  if (!emitente) {
    trace.Result(false);
    return false;
  }
  // Received documents go to a Terceiros subfolder of the emitter's folder under the user's
  // documents.
  const std::string pastaNFe = PastaUsuarioDocumentos() +
                               NomeSeguroParaCaminho(configuracao_.Emitente.Nome) + "/" +
                               (FTpDocto == kNFeRecebida ? "Terceiros/" : "");
  // Both configuration rows must load, or the whole configuration fails.
  if (!CarregaConfiguracao(configNFe_, "SELECT * FROM SYSTEM_CONFIG_NFE WHERE ID_CONFIGNFE = 1;") ||
      !CarregaConfiguracao(configNFCompra_,
                           "SELECT * FROM SYSTEM_CONFIG_NFCOMPRA WHERE ID_CONFIGNFC = 1;")) {
    trace.Result(false);
    return false;
  }

  TDataSessionParametro& parametros = Sessao().Parametros();
  auto ligado = [&parametros](const char* nome, bool padrao) {
    return ParametroLigado(parametros.Parametro(nome, padrao), padrao);
  };
  ArquivosNFe& arquivos = configuracao_.Arquivos;
  arquivos.AdicionarLiteral = true;
  arquivos.EmissaoPathNFe = true;
  arquivos.SepararPorNome = false;
  // All five paths point to the single folder of the emitter.
  arquivos.PathDownload = arquivos.PathEvento = arquivos.PathInu = arquivos.PathNFe =
      arquivos.PathSalvar = pastaNFe;
  arquivos.PathSchemas = PastaExec() + "Schemas/NFe/";
  arquivos.Salvar = true;
  arquivos.SalvarApenasNFeProcessadas = ligado("NFeArqSalvarApenasNFeProc", false);
  arquivos.SalvarEvento = ligado("NFeArqSalvarEvento", true);
  arquivos.SepararPorAno = ligado("NFeArqSepararPorAno", true);
  arquivos.SepararPorCNPJ = ligado("NFeArqSepararPorCNPJ", false);
  arquivos.SepararPorDia = ligado("NFeArqSepararPorDia", true);
  arquivos.SepararPorIE = ligado("NFeArqSepararPorIE", false);
  arquivos.SepararPorMes = ligado("NFeArqSepararPorMes", true);
  arquivos.SepararPorModelo = ligado("NFeArqSepararPorModelo", false);

  GeralNFe& geral = configuracao_.Geral;
  geral.CamposFatObrigatorios = false;
  geral.ExibirErroSchema = LigadoEm(configNFe_, "GERAL_EXIB_ERRO_SCHEMA");
  geral.ForcarGerarTagRejeicao938 = StrToForcarGeracaoTag(
      parametros.Parametro("NFeGeralForcarGerarTagRejeicao938", "0").AsString());
  geral.FormaEmissao = InteiroDe(configNFe_, "GERAL_TIPO_EMISSAO");
  geral.ModeloDF = 55;
  ConfiguraParametrosComuns("NFe");

  WebServicesNFe& ws = configuracao_.WebServices;
  ws.AjustaAguardaConsultaRet = LigadoEm(configNFe_, "WS_AJUSTA_AGUARDA_RET");
  // Any stored value other than 1 becomes homologation (2).
  ws.Ambiente = AmbienteDe(InteiroDe(configNFe_, "WS_AMBIENTE"));
  ws.UF = "GO";  // the NF-e services are reached through one state's for every emitter
  ws.Visualizar = LigadoEm(configNFe_, "WS_VISUALIZAR");

  // The certificate alone decides the result; the settings above are filled and traced either way.
  const bool result = CertificadoDoEmitente(trace);
  TraceConfiguracao(trace, configuracao_);
  trace.Result(result);
  return result;
}

// Unlike ConfiguraNFe, this loads the NFC-e configuration row before selecting the emitter, and a
// failure there skips the emitter altogether.
bool TDataOperacao::ConfiguraNFCe(int FIdNFCe) {
  Trace trace(Method("ConfiguraNFCe"));
  trace.Detail("FIdNFCe", FIdNFCe);
  configuracao_ = {};
  if (!CarregaConfiguracao(configNFCe_, "SELECT * FROM CONFIG_NFCE WHERE ID_CONFIGNFCE = 1;")) {
    trace.Result(false);
    return false;
  }
  if (!SelecionaEmitente("NFCE", "ID_NFCE", FIdNFCe, trace)) {
    trace.Result(false);
    return false;
  }
  // The folders lie under the program's files folder, one per emitter name, with Event, Inu, NFCe
  // and EnvResp below it; PathDownload stays empty.
  const std::string pastaNFCe =
      PastaExecArquivos() + NomeSeguroParaCaminho(configuracao_.Emitente.Nome) + "/NFCe/";

  ArquivosNFe& arquivos = configuracao_.Arquivos;
  arquivos.AdicionarLiteral = false;
  arquivos.EmissaoPathNFe = false;
  arquivos.SepararPorNome = false;
  arquivos.PathEvento = pastaNFCe + "Event/";
  arquivos.PathInu = pastaNFCe + "Inu/";
  arquivos.PathNFe = pastaNFCe + "NFCe/";
  arquivos.PathSalvar = pastaNFCe + "EnvResp/";
  arquivos.PathSchemas = PastaExec() + "Schemas/NFe/";
  arquivos.Salvar = true;
  arquivos.SalvarApenasNFeProcessadas = false;
  arquivos.SalvarEvento = true;
  // SepararPorAno, SepararPorDia and SepararPorIE also stay false, the defaults left by the reset
  // above.
  arquivos.SepararPorCNPJ = arquivos.SepararPorMes = arquivos.SepararPorModelo = false;

  GeralNFe& geral = configuracao_.Geral;
  geral.IdCSC = Trim(TextoDe(configNFCe_, "IDCSC"));
  geral.CSC = Trim(TextoDe(configNFCe_, "CSC"));
  geral.ExibirErroSchema = false;
  geral.FormaEmissao =
      static_cast<int>(ParametroInteiro(Sessao().Parametros().Parametro("NFCeTpEmissao", "1"), 1));
  geral.ModeloDF = 65;
  ConfiguraParametrosComuns("NFCe");

  WebServicesNFe& ws = configuracao_.WebServices;
  ws.AjustaAguardaConsultaRet = false;
  ws.Ambiente =
      AmbienteDe(static_cast<int>(ParametroInteiro(ValorCampo(configNFCe_, "AMBIENTE"), 0)));
  // The web services follow the emitter's own state here, while the NF-e uses a fixed one.
  ws.UF = configuracao_.Emitente.UF;
  ws.Visualizar = false;

  const bool result = CertificadoDoEmitente(trace);
  TraceConfiguracao(trace, configuracao_);
  trace.Result(result);
  return result;
}

// The certificate is built in a local and moved into configuracao_ only on success, so a failure
// leaves an empty certificate rather than a half-filled one. TIPO 1 reads the PKCS#12 bytes stored
// in ARQUIVO_PFX; any other TIPO searches the certificates folder by NUMERO_SERIE.
bool TDataOperacao::ConfiguraNFeCertificado() {
  Trace trace(Method("ConfiguraNFeCertificado"));
  if (certificado_.IsEmpty()) {
    trace.Note("Nenhum certificado digital carregado");
    trace.Result(false);
    return false;
  }
  CertificadoNFe certificado;
  certificado.Tipo = InteiroDe(certificado_, "TIPO");
  std::string senha = TextoDe(certificado_, "SENHA");
  // The copy of the password is wiped when the method returns, on every path.
  const WipeOnExit apagaSenha(senha);
  trace.Detail("Tipo", certificado.Tipo);
  trace.Detail("Senha", "***");
  bool result = false;
  std::string recusa;
  if (certificado.Tipo == 1) {
    const Variant pfx = ValorCampo(certificado_, "ARQUIVO_PFX");
    std::string dados = pfx.IsNull() ? "" : pfx.AsBytes();
    const WipeOnExit apagaDados(dados);
    trace.Detail("ArquivoPFX", std::to_string(dados.size()) + " bytes");
    // Empty bytes never reach the reader; the next line gives the reason instead.
    result = !dados.empty() && LeCertificadoPKCS12(dados, senha, certificado, recusa);
    if (dados.empty()) recusa = "ARQUIVO_PFX vazio";
  } else {
    const std::string numeroSerie = Trim(TextoDe(certificado_, "NUMERO_SERIE"));
    const std::string pasta = PastaCertificados();
    trace.Detail("NumeroSerie", numeroSerie);
    trace.Detail("Pasta", pasta);
    result = ProcuraCertificadoInstalado(pasta, numeroSerie, senha, trace, certificado);
    if (!result) recusa = "certificado instalado não encontrado";
  }
  if (result) {
    configuracao_.Certificado = std::move(certificado);
    // An expired certificate is still accepted; only a note is written.
    if (configuracao_.Certificado.Vencido)
      trace.Note("Certificado digital vencido em " + configuracao_.Certificado.ValidoAte);
  } else {
    configuracao_.Certificado = {};
    trace.Note("Certificado digital do emitente " +
               std::to_string(configuracao_.Emitente.IdPessoa) + " recusado: " + recusa);
  }
  trace.Result(result);
  return result;
}

// ---- the XML archive ------------------------------------------------------------------------

bool TDataOperacao::ArquivoNoArquivo(const std::string& FChave, std::string& FBytes) {
  std::optional<Dataset> linha =
      SelectSQL(ConXML(), "SELECT ARQUIVO FROM XML WHERE CHAVE = ?;", {FChave});
  if (!linha || linha->IsEmpty()) return false;
  FBytes = linha->Field(0).AsBytes();
  return true;
}

// Empty and overlong keys are skipped, and the rest are queried in batches of up to
// kChavesPorConsulta. For example, 250 keys give queries of 100, 100 and 50. The map holds only
// the keys found, each with its trailing blanks removed.
std::map<std::string, std::string> TDataOperacao::ArquivosXML(
    const std::vector<std::string>& FChaves) {
  std::vector<Variant> chaves;
  for (const std::string& chave : FChaves)
    if (!chave.empty() && Utf8Length(chave) <= kTamanhoChaveArquivo) chaves.emplace_back(chave);
  std::map<std::string, std::string> arquivos;
  for (std::size_t inicio = 0; inicio < chaves.size(); inicio += kChavesPorConsulta) {
    const std::size_t fim = std::min(chaves.size(), inicio + kChavesPorConsulta);
    std::optional<Dataset> linhas =
        SelectSQL(ConXML(), ConsultaDeChaves(fim - inicio),
                  std::vector<Variant>(chaves.begin() + inicio, chaves.begin() + fim));
    // A stored key may end in blanks that the comparison ignored.
    for (linhas->First(); !linhas->Eof(); linhas->Next())
      arquivos[TrimRight(linhas->Field(0).AsString())] = linhas->Field(1).AsBytes();
  }
  return arquivos;
}

// Writes the archived XML of FChave to FArquivoXML. When FArquivoXML is empty, the file goes
// instead to the NF-e folder configured for the key's model, as <key>-nfe.xml. Returns the path
// written, or empty.
std::string TDataOperacao::ChaveToArquivoXML(const std::string& FChave,
                                             const std::string& FArquivoXML) {
  Trace trace(Method("ChaveToArquivoXML"));
  trace.Detail("FChave", FChave);
  trace.Detail("FArquivoXML", FArquivoXML);
  std::string bytes;
  if (!ArquivoNoArquivo(FChave, bytes)) {
    trace.Note("Registro não encontrado");
    trace.Result("");
    return "";
  }
  std::string arquivo = FArquivoXML;
  if (arquivo.empty()) {
    if (!ChaveDeAcessoValida(FChave)) {
      trace.Note("Chave sem os 44 dígitos de uma chave de acesso, sem nome de arquivo");
      trace.Result("");
      return "";
    }
    // Models 0 and 55 are configured as an emitted NF-e, and 65 as an NFC-e. Any other model
    // leaves configuracao_ as the last call set it, and its PathNFe is used.
    const int modelo = DFeTipoFromChave(FChave);
    trace.Detail("Modelo", modelo);
    const bool configurado = modelo == 0 || modelo == 55 ? ConfiguraNFe(0, kNFeEmitida)
                             : modelo == 65              ? ConfiguraNFCe(0)
                                                         : true;
    if (!configurado || configuracao_.Arquivos.PathNFe.empty()) {
      trace.Note("Pasta dos documentos não configurada");
      trace.Result("");
      return "";
    }
    arquivo = configuracao_.Arquivos.PathNFe + FChave + "-nfe.xml";
  }
  std::error_code erro;
  // Creates every missing folder of the path; a failure is returned in erro instead of thrown.
  fs::create_directories(fs::path(arquivo).parent_path(), erro);
  if (erro) {
    trace.Note("Não foi possível criar a pasta de " + arquivo + ": " + erro.message());
    trace.Result("");
    return "";
  }
  GravaArquivoInteiro(arquivo, bytes);
  // The path is returned only when a regular file exists there after the write.
  const std::string result = fs::is_regular_file(arquivo, erro) ? arquivo : "";
  trace.Result(result);
  return result;
}

// Keeps an existing row unless FSubstituir is set; otherwise one UPDATE OR INSERT ... MATCHING
// statement replaces the row or adds it. The result is true in both cases.
bool TDataOperacao::ArquivaXML(const std::string& FChave, const std::string& FPathXml,
                               bool FSubstituir) {
  Trace trace(Method("ArquivaXML"));
  trace.Detail("FChave", FChave);
  trace.Detail("FPathXml", FPathXml);
  trace.Detail("FSubstituir", FSubstituir);
  // A key made only of blanks counts as empty.
  if (Trim(FChave).empty() || Utf8Length(FChave) > kTamanhoChaveArquivo) {
    trace.Note("Chave inválida para o arquivo de XML (1 a " + std::to_string(kTamanhoChaveArquivo) +
               " caracteres)");
    trace.Result(false);
    return false;
  }
  std::error_code erro;
  if (!fs::exists(FPathXml, erro)) {
    trace.Note("not FileExists(" + FPathXml + ")");
    trace.Result(false);
    return false;
  }
  std::string bytes, recusa;
  // kTamanhoMaximoXML is the size limit of the read, and the reason for a refusal comes back in
  // recusa.
  if (!LeArquivoComum(FPathXml, kTamanhoMaximoXML, "XML", bytes, recusa)) {
    trace.Note("Arquivo XML recusado (" + FPathXml + "): " + recusa);
    trace.Result(false);
    return false;
  }
  std::string arquivado;
  if (!FSubstituir && ArquivoNoArquivo(FChave, arquivado)) {
    trace.Note("XML já arquivado, mantido");
  } else {
    UpdateSQL(ConXML(), "UPDATE OR INSERT INTO XML (CHAVE,ARQUIVO) VALUES (?,?) MATCHING(CHAVE);",
              {FChave, Bytes{bytes}});
    trace.Note("XML arquivado, " + std::to_string(bytes.size()) + " bytes");
  }
  trace.Result(true);
  return true;
}

// Writes the text, once it is accepted as XML, to temp.xml in the temporary folder and returns
// that path. Every call uses the same file name.
std::string TDataOperacao::StringToXML(const std::string& FString) {
  Trace trace(Method("StringToXML"));
  trace.Detail("FString", std::to_string(FString.size()) + " bytes");
  std::string recusa;
  if (!XMLAceito(FString, recusa)) {
    trace.Note(recusa);
    trace.Result("");
    return "";
  }
  const std::string pasta = TempDir();
  std::error_code erro;
  // Without a temporary folder, the result is empty and no note is written.
  if (!fs::is_directory(pasta, erro)) {
    trace.Result("");
    return "";
  }
  // The text as it came, not the parser's rewriting: the archive keeps a document's bytes.
  const std::string arquivo = pasta + "temp.xml";
  GravaArquivoInteiro(arquivo, FString);
  const std::string result = fs::is_regular_file(arquivo, erro) ? arquivo : "";
  trace.Result(result);
  return result;
}

// Among several events of the type, confirmed ones come first, then the latest by date and by id.
// nullopt means no event was found or the query failed; an event with a blank ID_ARQUIVO gives an
// empty string instead.
std::optional<std::string> TDataOperacao::ChaveDeEventoNFCe(int FIdNFCe,
                                                            const std::string& FTpEvento) {
  std::optional<Dataset> evento = SelectSQL(
      ConDADOS(),
      "SELECT FIRST 1 ID_ARQUIVO FROM NFCE_EVENTO WHERE (ID_NFCE = ?) AND (TP_EVENTO = ?) "
      "ORDER BY CONFIRMADO DESC, DATAHORA DESC, ID_NFCEEVENTO DESC;",
      {FIdNFCe, FTpEvento});
  if (!evento || evento->IsEmpty()) return std::nullopt;
  return Trim(evento->Field(0).AsString());
}

// Starts from the NFC-e's CHAVE. An authorised NFC-e without a CHAVE takes an event's archive key
// instead. A cancelled or voided one takes the key of its cancellation or voiding whenever such an
// event exists, even over a CHAVE it already has. In any other case the CHAVE is returned,
// possibly empty.
std::string TDataOperacao::IdArquivoFromNFCe(int FIdNFCe) {
  Trace trace(Method("IdArquivoFromNFCe"));
  trace.Detail("FIdNFCe", FIdNFCe);
  std::optional<Dataset> nfce =
      SelectSQL(ConDADOS(), "SELECT CHAVE,ID_STATUSNFCE FROM NFCE WHERE ID_NFCE = ?;", {FIdNFCe});
  if (!nfce || nfce->IsEmpty()) {
    trace.Note("NFC-e não encontrada");
    trace.Result("");
    return "";
  }
  std::string result = Trim(nfce->FieldByName("CHAVE").AsString());
  const int status = InteiroDe(*nfce, "ID_STATUSNFCE");
  trace.Detail("Situacao", status);
  if (DFeSituacaoAutorizado(status) && result.empty()) {
    // The latest confirmed event first; an event without an archive key gives way to the
    // latest one that has it.
    std::optional<Dataset> evento =
        SelectSQL(ConDADOS(),
                  "SELECT FIRST 1 ID_ARQUIVO FROM NFCE_EVENTO WHERE ID_NFCE = ? "
                  "ORDER BY CONFIRMADO DESC, DATAHORA DESC, ID_NFCEEVENTO DESC;",
                  {FIdNFCe});
    if (evento && !evento->IsEmpty()) result = Trim(evento->Field(0).AsString());
    if (result.empty()) {
      evento = SelectSQL(ConDADOS(),
                         "SELECT FIRST 1 ID_ARQUIVO FROM NFCE_EVENTO WHERE (ID_NFCE = ?) AND "
                         "(CHAR_LENGTH(TRIM(ID_ARQUIVO)) > 0) "
                         "ORDER BY CONFIRMADO DESC, DATAHORA DESC, ID_NFCEEVENTO DESC;",
                         {FIdNFCe});
      if (evento && !evento->IsEmpty()) result = Trim(evento->Field(0).AsString());
    }
  } else if (DFeSituacaoCancelado(status) || DFeSituacaoInutilizado(status)) {
    // The XML of the event that ended the document: its cancellation or the voiding of its
    // number.
    if (std::optional<std::string> chave = ChaveDeEventoNFCe(
            FIdNFCe, DFeSituacaoCancelado(status) ? kEventoCancelamento : kEventoInutilizacao))
      result = *chave;
  }
  trace.Result(result);
  return result;
}

}  // namespace velkor
