#pragma once
// The settings of the company's electronic fiscal documents (NF-e, model 55; NFC-e, model
// 65) as the operations module fills them: the emitter, the folders, the general and
// web-service settings and the digital certificate. The distribution client works with the
// emitter, the environment, the time-out and retries, the folders and the certificate; the
// other settings are kept for the printouts and traced.

#include <string>

#include "fiscal/dfe_status.h"
#include "common/secret.h"

namespace velkor {

class Trace;

// The emitting company as VIEW_DADOS_PESSOA_NF gives it.
struct EmitenteNFe {
  int IdPessoa = 0;
  std::string Nome;     // XNOME
  std::string CNPJCPF;  // digits only: 14 a CNPJ, 11 a CPF
  std::string UF;
  int CUF = 0;  // the state's IBGE code
};

struct ArquivosNFe {
  bool AdicionarLiteral = false;
  bool EmissaoPathNFe = false;
  bool SepararPorNome = false;
  std::string PathDownload, PathEvento, PathInu, PathNFe, PathSalvar, PathSchemas;
  bool Salvar = false;
  bool SalvarApenasNFeProcessadas = false;
  bool SalvarEvento = false;
  bool SepararPorAno = false, SepararPorCNPJ = false, SepararPorDia = false;
  bool SepararPorIE = false, SepararPorMes = false, SepararPorModelo = false;
};

struct GeralNFe {
  bool CamposFatObrigatorios = false;
  std::string IdCSC, CSC;
  bool ExibirErroSchema = false;
  TForcarGeracaoTag ForcarGerarTagRejeicao938 = TForcarGeracaoTag::fgtNunca;
  int FormaEmissao = 1;  // tpEmis
  std::string FormatoAlerta;
  int ModeloDF = 55;
  bool RetirarAcentos = false, RetirarEspacos = false;
  bool Salvar = false;
  bool ValidarDigest = false;
  std::string VersaoDF;
  // Choices of the desktop's component pack, kept as stored (no meaning on Linux).
  int SSLLib = 0, SSLCryptLib = 0, SSLHttpLib = 0, SSLXmlSignLib = 0;
};

struct WebServicesNFe {
  int AguardarConsultaRet = 0;  // ms
  bool AjustaAguardaConsultaRet = false;
  int Ambiente = 2;             // tpAmb: 1 production, 2 homologation
  int IntervaloTentativas = 0;  // ms between tries
  int Tentativas = 0;
  int TimeOut = 0;  // ms
  std::string QuebradeLinha;
  bool Salvar = false;
  std::string UF;
  bool Visualizar = false;
  int SSLType = 0;
};

// The certificate as bytes of a PKCS#12 file and its password, held in memory only.
struct CertificadoNFe {
  bool Carregado = false;
  int Tipo = 0;             // CONFIG_CERTIFICADO.TIPO: 1 the stored file, else installed
  std::string DadosPFX;     // the PKCS#12 bytes
  std::string Senha;        // never logged
  std::string NumeroSerie;  // hexadecimal, upper case, as read from the certificate
  std::string ArquivoPFX;   // the installed file it came from; empty for a stored one
  std::string Titular;      // the subject's common name
  std::string ValidoAte;    // dd/MM/yyyy hh:mm:ss (UTC)
  bool Vencido = false;

  // The certificate and its password are wiped with each copy.
  ~CertificadoNFe() {
    WipeSecret(DadosPFX);
    WipeSecret(Senha);
  }
};

struct ConfiguracaoNFe {
  EmitenteNFe Emitente;
  ArquivosNFe Arquivos;
  GeralNFe Geral;
  WebServicesNFe WebServices;
  CertificadoNFe Certificado;
};

// One detail line per setting; the certificate's password as "***" and its bytes by length.
void TraceConfiguracao(const Trace& trace, const ConfiguracaoNFe& FConfiguracao);

}  // namespace velkor
