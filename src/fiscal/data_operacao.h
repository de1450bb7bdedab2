#pragma once
// The operations data module of the company's electronic fiscal documents: prepares their
// settings (the emitter, its folders and certificate, the parameters of the NF-e and NFC-e)
// and keeps the XML archive, the signed XML of every document by its key in XML.FDB.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "db/dataset.h"
#include "fiscal/configuracao_nfe.h"
#include "fiscal/impressao/impressao_fiscal.h"
#include "session/padrao.h"

namespace velkor {

class TDataOperacao : public TDataPadrao {
 public:
  // Documents of ConfiguraNFe: the company's own NF-e, or those received from suppliers.
  static constexpr int kNFeEmitida = 1, kNFeRecebida = 2;

  explicit TDataOperacao(TDataSession& session);

  // Configures the NF-e (model 55) of the document FIdNFe (0: none) of the kind FTpDocto:
  // the emitter of the document's operation (or person 1 when it is an emitter), its
  // folder in the documents folder (+ "Terceiros/" for received NF-e), the settings of
  // SYSTEM_CONFIG_NFE and the parameters, and its certificate. False when the configuration
  // rows cannot be read or the emitter's certificate cannot be loaded.
  [[nodiscard]] bool ConfiguraNFe(int FIdNFe, int FTpDocto);
  // The same for the NFC-e (model 65) FIdNFCe (0: none), with CONFIG_NFCE and the folders
  // below the executable folder's Arquivos/.
  [[nodiscard]] bool ConfiguraNFCe(int FIdNFCe);
  // Loads the certificate of the loaded CONFIG_CERTIFICADO row: TIPO 1 the PKCS#12 bytes
  // of ARQUIVO_PFX, any other value the installed PKCS#12 file of NUMERO_SERIE in the folder
  // of Config.ini INSTALACAO/NFeCertificados; the password is SENHA. False with a log line
  // when there is no row or the certificate cannot be read with its password.
  [[nodiscard]] bool ConfiguraNFeCertificado();

  // One run of the NF-e distribution for the company (consulta_dfe.h) with the settings
  // of ConfiguraNFe(0, kNFeRecebida), the service of Config.ini INSTALACAO/NFeDistribuicaoUrl
  // (the national one by environment) and its CA file NFeCadeiaCA; received full NF-e go to
  // the archive. False when the configuration fails, the certificate is not loaded or the
  // CA file is missing, and as the run says.
  [[nodiscard]] bool ComandoDFeDistribuicaoConsulta();

  // The settings of the last configuration.
  const ConfiguracaoNFe& Configuracao() const { return configuracao_; }

  // The DANFE settings of SYSTEM_CONFIG_NFE (margins in mm, border, invoice, expanded
  // additional data, watermark, stub position, type, taxes line, e-mail line) and the
  // parameter DANFeSistema; the logo EMITENTES.LOGO_NFE of person 1, written as
  // Arquivos/<emitter>/Logo/LogoDANFe.bmp, when it is a picture. Run after ConfiguraNFe (the
  // emitter names the logo's folder). False when SYSTEM_CONFIG_NFE cannot be read.
  [[nodiscard]] bool ConfiguraDANFe();
  // ConfiguraDANFe, then the NFC-e's printout settings; always true.
  bool ConfiguraDANFCe();
  const OpcoesImpressao& OpcoesDeImpressao() const { return impressao_; }
  // Prints the NF-e or NFC-e of FArquivoXML (by its model) to FArquivoPDF, or, when that is
  // empty, beside the XML with ".pdf", with the settings configured last. The PDF's path;
  // empty, with the reason in the log, when the XML is not a printable document or the PDF
  // cannot be written (nothing is then left under its name).
  std::string ArquivoXMLToArquivoPDF(const std::string& FArquivoXML,
                                     const std::string& FArquivoPDF);

  // Writes the archived XML of FChave to FArquivoXML, or, when it is empty, to the
  // configured document folder as FChave + "-nfe.xml" (configured by the key's model; only a
  // 44-digit key names a file). The path written, empty when nothing was.
  std::string ChaveToArquivoXML(const std::string& FChave, const std::string& FArquivoXML);
  // The archived XML of each key of FChaves that the archive holds, by key; those it lacks
  // (or that cannot be one of its keys) are absent. One statement per hundred keys instead
  // of one per key: a month's closing reads thousands.
  std::map<std::string, std::string> ArquivosXML(const std::vector<std::string>& FChaves);
  // Archives the file's bytes under FChave, over an archived one only when FSubstituir is
  // set. False when the file is missing or the key does not fit the archive.
  [[nodiscard]] bool ArquivaXML(const std::string& FChave, const std::string& FPathXml,
                                bool FSubstituir);
  // Saves the text, when it is one well-formed XML document without DOCTYPE, as it is into
  // the scratch file Temp/temp.xml of the executable folder; its path, empty on refusal.
  std::string StringToXML(const std::string& FString);
  // The archive key of an NFC-e's XML: its access key when authorised (with no key, the
  // archive key of its latest confirmed event), the cancellation event's when cancelled,
  // the voiding event's when its number was voided; empty without the NFC-e.
  std::string IdArquivoFromNFCe(int FIdNFCe);

 private:
  // Loads the view of the company's emitter for the document's table (NFE, NFCOMPRA, NFCE;
  // empty keeps the current company) and its CONFIG_CERTIFICADO row. False, with a log
  // line, when the emitter has no data in the view.
  [[nodiscard]] bool SelecionaEmitente(const std::string& FTabela, const std::string& FCampoId,
                                       int FId, const Trace& trace);
  void CarregaDadosEmitente(int FIdPessoa);
  void PreencheEmitente();
  [[nodiscard]] bool CarregaConfiguracao(Dataset& FClient, const std::string& sql);
  void ConfiguraParametrosComuns(const std::string& FPrefixo);
  [[nodiscard]] bool CertificadoDoEmitente(const Trace& trace);
  [[nodiscard]] bool ArquivoNoArquivo(const std::string& FChave, std::string& FBytes);
  // The archive key of the NFC-e's latest event of the kind; nothing without one.
  std::optional<std::string> ChaveDeEventoNFCe(int FIdNFCe, const std::string& FTpEvento);

  // The logo of person 1 as a file in the logo folder, when it is a readable picture.
  std::string LogoDoEmitente(const Trace& trace);

  ConfiguracaoNFe configuracao_;
  OpcoesImpressao impressao_;
  Dataset dadosPessoaNF_;
  Dataset certificado_;
  Dataset configNFe_, configNFCompra_, configNFCe_;
};

}  // namespace velkor
