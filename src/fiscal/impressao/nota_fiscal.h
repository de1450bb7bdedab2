#pragma once
// An authorised NF-e or NFC-e read from its XML (nfeProc with NFe and protNFe, or a bare
// NFe) into what its printout shows: values as the XML writes them, texts as UTF-8.

#include <string>
#include <vector>

namespace velkor {

struct EnderecoNota {
  std::string xLgr, nro, xCpl, xBairro, xMun, UF, CEP, fone;
};

struct ParticipanteNota {
  std::string documento;  // CNPJ, CPF or idEstrangeiro
  std::string xNome, xFant, IE, IEST, IM, email;
  EnderecoNota endereco;
};

struct ItemNota {
  std::string nItem, cProd, xProd, NCM, CST, CFOP, uCom, qCom, vUnCom, vProd;
  std::string uTrib, qTrib, vUnTrib;  // the taxable unit, when the XML gives it
  std::string vBC, vICMS, pICMS, vIPI, pIPI, infAdProd;
};

struct VolumeNota {
  std::string qVol, esp, marca, nVol, pesoL, pesoB;
};

struct DuplicataNota {
  std::string nDup, dVenc, vDup;
};

struct NotaFiscal {
  std::string chave;  // the 44 characters of infNFe's Id without "NFe"
  // ide
  std::string cUF, natOp, mod, serie, nNF, dhEmi, dhSaiEnt, tpNF, tpImp, tpEmis, tpAmb;
  ParticipanteNota emitente, destinatario;  // destinatario.xNome empty: none
  std::string CRT;  // the issuer's tax regime: 1 and 4 are Simples Nacional (items carry a CSOSN)
  std::vector<ItemNota> itens;
  // total/ICMSTot
  std::string vBC, vICMS, vBCST, vST, vProd, vFrete, vSeg, vDesc, vII, vIPI, vPIS, vCOFINS, vOutro,
      vNF, vTotTrib;
  // total/ISSQNtot
  std::string vServ, vBCISS, vISS;
  // transp
  std::string modFrete;
  ParticipanteNota transportadora;
  std::string placa, placaUF;
  std::vector<VolumeNota> volumes;
  // cobr
  std::string nFat, vOrig, vDescFat, vLiq;
  std::vector<DuplicataNota> duplicatas;
  // pag (NFC-e)
  std::vector<std::pair<std::string, std::string>> pagamentos;  // tPag, vPag
  std::string vTroco;
  // infAdic
  std::string infAdFisco, infCpl;
  // protNFe/infProt; empty without authorisation
  std::string nProt, dhRecbto, cStat;
  // infNFeSupl (NFC-e)
  std::string qrCode, urlChave;

  bool Autorizada() const { return !nProt.empty(); }
};

// Reads the XML text. False with the reason in `erro` for text that is not XML, has a
// DOCTYPE, holds no NFe/infNFe, whose key is not 44 characters, with more than 990 items
// (the layout's maximum) or with an item without description. Texts longer than 5,000
// characters are cut there.
[[nodiscard]] bool LeNotaFiscal(const std::string& xml, NotaFiscal& nota, std::string& erro);
// The same from a file, refused (false with the reason) when it is not a regular file or is
// over 5 MB, which no real NF-e reaches.
[[nodiscard]] bool LeNotaFiscalDoArquivo(const std::string& caminho, NotaFiscal& nota,
                                         std::string& erro);

}  // namespace velkor
