#pragma once
// An NFC-e (model 65) as the tax authority returns it authorised: the nfeProc text of a
// small shop's sale, with its items, payments, optional consumer and protocol, and the
// infNFeSupl block (QR code of version 2 and the query URL), built for the printout tests.

#include <string>
#include <utility>
#include <vector>

namespace velkor::testing {

struct ItemAmostra {
  std::string cProd, xProd, uCom, qCom, vUnCom;  // vProd = qCom x vUnCom
};

// `quantos` items of a bakery's counter, codes 1001, 1002, ... (descriptions repeat).
std::vector<ItemAmostra> ItensDeAmostra(int quantos);

struct NfceAmostra {
  std::string xNomeEmitente = "Padaria São João Ltda";
  std::string xLgrEmitente = "Rua Coronel Antônio Lúcio";
  std::vector<ItemAmostra> itens = ItensDeAmostra(3);
  bool consumidor = false;  // a consumer identified by CPF, with name and address
  std::string xLgrConsumidor = "Avenida Brigadeiro Faria Lima";
  std::string tpAmb = "2";
  std::string tpEmis = "1";
  bool protocolo = true;
  std::string vDesc = "0.00";
  // tPag and vPag; empty: the whole value in cash.
  std::vector<std::pair<std::string, std::string>> pagamentos;
  std::string vTroco;
  std::string infCpl;
  bool qrCode = true;
  std::string mod = "65";
};

// The 44-digit access key of the sample (with its check digit).
std::string ChaveDaAmostra(const NfceAmostra& amostra);
// The QR code text the sample carries (version 2 form, SHA-1 over the key and a CSC).
std::string QrCodeDaAmostra(const NfceAmostra& amostra);
// The sale's total (vNF) with two decimals, as the XML writes it.
std::string TotalDaAmostra(const NfceAmostra& amostra);

// The nfeProc XML text.
std::string XmlDaAmostra(const NfceAmostra& amostra);

}  // namespace velkor::testing
