/*
 * Builds an authorized NF-e or NFC-e XML document from an NfceAmostra. Fixed issuer, consumer and
 * tax data are combined with the sample's own fields. The access key is assembled and given a
 * modulo 11 check digit. Item values and totals are computed in cents so every figure agrees. The
 * optional QR code carries a SHA-1 over the key parameters and kCsc. XmlDaAmostra computes the key
 * once and passes it to the builders, which run in document order.
 */
#include "support/nfce_amostra.h"

#include <openssl/evp.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace velkor::testing {
namespace {

constexpr const char* kCnpjEmitente = "11222333000181";
constexpr const char* kCsc = "0123456789ABCDEF0123456789ABCDEF";

// Escapa is reached only through Elemento, for element text, where quotes need no escaping.
std::string Escapa(const std::string& texto) {
  std::string saida;
  for (char c : texto) {
    if (c == '&')
      saida += "&amp;";
    else if (c == '<')
      saida += "&lt;";
    else if (c == '>')
      saida += "&gt;";
    else
      saida += c;
  }
  return saida;
}

// Elemento("nNF", "1234") gives <nNF>1234</nNF>; the name is not escaped.
std::string Elemento(const std::string& nome, const std::string& valor) {
  return "<" + nome + ">" + Escapa(valor) + "</" + nome + ">";
}

long long Centavos(const std::string& valor) {
  // Rounded to the nearest cent: "1.50" gives 150.
  return std::llround(std::strtod(valor.c_str(), nullptr) * 100);
}

std::string Reais(long long centavos) {
  char texto[32];
  // 1234 gives "12.34" and 5 gives "0.05".
  std::snprintf(texto, sizeof texto, "%lld.%02lld", centavos / 100, centavos % 100);
  return texto;
}

long long CentavosDoItem(const ItemAmostra& item) {
  // Quantity times price is rounded once: 0.3500 × 18.00 gives 630, and 0.4150 × 49.90 = 20.7085
  // gives 2071, "20.71".
  return std::llround(std::strtod(item.qCom.c_str(), nullptr) *
                      std::strtod(item.vUnCom.c_str(), nullptr) * 100);
}

long long CentavosDosItens(const NfceAmostra& a) {
  long long total = 0;
  // Summing rounded item values makes the total vProd equal the sum of the items' vProd.
  for (const ItemAmostra& item : a.itens) total += CentavosDoItem(item);
  return total;
}

std::string Sha1Hex(const std::string& texto) {
  unsigned char resumo[EVP_MAX_MD_SIZE];
  unsigned int tamanho = 0;
  // tamanho comes back as 20 for SHA-1, so the result has 40 uppercase hex digits.
  EVP_Digest(texto.data(), texto.size(), resumo, &tamanho, EVP_sha1(), nullptr);
  std::string hex;
  char par[3];
  for (unsigned int i = 0; i < tamanho; ++i) {
    std::snprintf(par, sizeof par, "%02X", resumo[i]);
    hex += par;
  }
  return hex;
}

std::string Portal(const NfceAmostra& a) {
  // tpAmb "2" selects the homologation portal; any other value selects the production one.
  return a.tpAmb == "2" ? "https://www.homologacao.nfce.fazenda.sp.gov.br/"
                        : "https://www.nfce.fazenda.sp.gov.br/";
}

std::string Ide(const NfceAmostra& a, const std::string& chave) {
  // cNF and cDV are cut from ChaveDaAmostra's layout: positions 35–42 hold the eight digits after
  // tpEmis and position 43 the check digit. tpImp is 4 for model 65, otherwise 1, and tpEmis 9
  // adds dhCont and xJust.
  return "<ide>" + Elemento("cUF", "35") + Elemento("cNF", chave.substr(35, 8)) +
         Elemento("natOp", "VENDA") + Elemento("mod", a.mod) + Elemento("serie", "1") +
         Elemento("nNF", "1234") + Elemento("dhEmi", "2024-12-10T14:35:07-03:00") +
         Elemento("tpNF", "1") + Elemento("idDest", "1") + Elemento("cMunFG", "3550308") +
         Elemento("tpImp", a.mod == "65" ? "4" : "1") + Elemento("tpEmis", a.tpEmis) +
         Elemento("cDV", chave.substr(43)) + Elemento("tpAmb", a.tpAmb) + Elemento("finNFe", "1") +
         Elemento("indFinal", "1") + Elemento("indPres", "1") + Elemento("procEmi", "0") +
         Elemento("verProc", "Velkor 1.0") +
         (a.tpEmis == "9" ? Elemento("dhCont", "2024-12-10T14:30:00-03:00") +
                                Elemento("xJust", "Falha de comunicação com a SEFAZ autorizadora")
                          : "") +
         "</ide>";
}

std::string Emitente(const NfceAmostra& a) {
  return "<emit>" + Elemento("CNPJ", kCnpjEmitente) + Elemento("xNome", a.xNomeEmitente) +
         Elemento("xFant", "Padaria São João") + "<enderEmit>" + Elemento("xLgr", a.xLgrEmitente) +
         Elemento("nro", "1500") + Elemento("xCpl", "Loja 2") +
         Elemento("xBairro", "Vila Mariana") + Elemento("cMun", "3550308") +
         Elemento("xMun", "São Paulo") + Elemento("UF", "SP") + Elemento("CEP", "04101300") +
         Elemento("cPais", "1058") + Elemento("xPais", "BRASIL") + Elemento("fone", "1155551234") +
         "</enderEmit>" + Elemento("IE", "110042490114") + Elemento("CRT", "1") + "</emit>";
}

std::string Consumidor(const NfceAmostra& a) {
  // Without a consumer there is no dest element at all.
  if (!a.consumidor) return "";
  return "<dest>" + Elemento("CPF", "12345678909") +
         Elemento("xNome", "Maria Aparecida da Conceição") + "<enderDest>" +
         Elemento("xLgr", a.xLgrConsumidor) + Elemento("nro", "3477") +
         Elemento("xBairro", "Itaim Bibi") + Elemento("cMun", "3550308") +
         Elemento("xMun", "São Paulo") + Elemento("UF", "SP") + Elemento("CEP", "04538133") +
         "</enderDest>" + Elemento("indIEDest", "9") + "</dest>";
}

std::string Item(const ItemAmostra& item, std::size_t n) {
  // vProd uses the same rounding as the totals; the tributary fields repeat the commercial unit,
  // quantity and price.
  const std::string vProd = Reais(CentavosDoItem(item));
  return "<det nItem=\"" + std::to_string(n) + "\"><prod>" + Elemento("cProd", item.cProd) +
         Elemento("cEAN", "SEM GTIN") + Elemento("xProd", item.xProd) +
         Elemento("NCM", "19052090") + Elemento("CFOP", "5102") + Elemento("uCom", item.uCom) +
         Elemento("qCom", item.qCom) + Elemento("vUnCom", item.vUnCom) + Elemento("vProd", vProd) +
         Elemento("cEANTrib", "SEM GTIN") + Elemento("uTrib", item.uCom) +
         Elemento("qTrib", item.qCom) + Elemento("vUnTrib", item.vUnCom) + Elemento("indTot", "1") +
         "</prod><imposto><ICMS><ICMSSN102>" + Elemento("orig", "0") + Elemento("CSOSN", "102") +
         "</ICMSSN102></ICMS><PIS><PISOutr>" + Elemento("CST", "99") + Elemento("vBC", "0.00") +
         Elemento("pPIS", "0.00") + Elemento("vPIS", "0.00") +
         "</PISOutr></PIS><COFINS><COFINSOutr>" + Elemento("CST", "99") + Elemento("vBC", "0.00") +
         Elemento("pCOFINS", "0.00") + Elemento("vCOFINS", "0.00") +
         "</COFINSOutr></COFINS></imposto></det>";
}

std::string Totais(const NfceAmostra& a) {
  // vNF is items minus vDesc, the same figure as the default payment; the other ICMSTot fields are
  // zero, in a fixed order.
  std::string icms = Elemento("vProd", Reais(CentavosDosItens(a))) + Elemento("vDesc", a.vDesc) +
                     Elemento("vNF", TotalDaAmostra(a));
  for (const char* zero :
       {"vBC", "vICMS", "vICMSDeson", "vFCP", "vBCST", "vST", "vFCPST", "vFCPSTRet", "vFrete",
        "vSeg", "vII", "vIPI", "vIPIDevol", "vPIS", "vCOFINS", "vOutro"})
    icms += Elemento(zero, "0.00");
  return "<total><ICMSTot>" + icms + "</ICMSTot></total>";
}

std::string Pagamentos(const NfceAmostra& a) {
  std::vector<std::pair<std::string, std::string>> pagamentos = a.pagamentos;
  // With no payments given, one payment of type 01 covers the whole total.
  if (pagamentos.empty()) pagamentos.emplace_back("01", TotalDaAmostra(a));
  std::string pag = "<pag>";
  for (const auto& [tPag, vPag] : pagamentos)
    pag += "<detPag>" + Elemento("tPag", tPag) + Elemento("vPag", vPag) + "</detPag>";
  if (!a.vTroco.empty()) pag += Elemento("vTroco", a.vTroco);
  return pag + "</pag>";
}

std::string Protocolo(const NfceAmostra& a, const std::string& chave) {
  // With protocolo false, nfeProc holds only the NFe; otherwise chNFe repeats the key.
  if (!a.protocolo) return "";
  return "<protNFe versao=\"4.00\"><infProt>" + Elemento("tpAmb", a.tpAmb) +
         Elemento("verAplic", "SP_NFCE_PL_009_V400") + Elemento("chNFe", chave) +
         Elemento("dhRecbto", "2024-12-10T14:35:09-03:00") + Elemento("nProt", "135240001234567") +
         Elemento("digVal", "q1P3eZ0wvYt3xY5sK9mC2bL7aHs=") + Elemento("cStat", "100") +
         Elemento("xMotivo", "Autorizado o uso da NF-e") + "</infProt></protNFe>";
}

}  // namespace

std::vector<ItemAmostra> ItensDeAmostra(int quantos) {
  static const ItemAmostra kBalcao[] = {
      {"", "Pão Francês", "KG", "0.3500", "18.00"},
      {"", "Café com Leite 300ml", "UN", "2.0000", "6.50"},
      {"", "Refrigerante Guaraná Lata 350ml", "UN", "1.0000", "5.00"},
      {"", "Bolo de Cenoura com Cobertura de Chocolate (fatia)", "UN", "3.0000", "8.75"},
      {"", "Queijo Minas Frescal", "KG", "0.4150", "49.90"},
      {"", "Sonho de Creme", "UN", "4.0000", "7.20"}};
  std::vector<ItemAmostra> itens;
  for (int i = 0; i < quantos; ++i) {
    ItemAmostra item = kBalcao[i % std::size(kBalcao)];
    // Codes count from 1001 so they stay distinct when entries repeat: with 8 items the seventh
    // reuses the first entry as code 1007.
    item.cProd = std::to_string(1001 + i);
    itens.push_back(item);
  }
  return itens;
}

std::string ChaveDaAmostra(const NfceAmostra& a) {
  // With a two-character mod and a one-character tpEmis this body has 43 digits.
  const std::string sem =
      "35"
      "2412" +
      std::string(kCnpjEmitente) + a.mod + "001" + "000001234" + a.tpEmis + "48151623";
  // Modulo 11 with weights 2..9 from the right.
  int soma = 0, peso = 2;
  // Weights run 2, 3, …, 9, then 2 again, from the rightmost digit.
  for (auto c = sem.rbegin(); c != sem.rend(); ++c) {
    soma += (*c - '0') * peso;
    peso = peso == 9 ? 2 : peso + 1;
  }
  const int resto = soma % 11;
  // Remainders 0 and 1 give digit 0, others 11 minus the remainder: remainder 3 gives 8,
  // completing a 44-digit key.
  return sem + std::to_string(resto < 2 ? 0 : 11 - resto);
}

std::string QrCodeDaAmostra(const NfceAmostra& a) {
  // The hash covers the parameters followed by kCsc and is appended after a final |.
  const std::string parametros = ChaveDaAmostra(a) + "|2|" + a.tpAmb + "|1";
  return Portal(a) + "qrcode?p=" + parametros + "|" + Sha1Hex(parametros + kCsc);
}

std::string TotalDaAmostra(const NfceAmostra& a) {
  // Items of 6.30 and 13.00 with vDesc "1.30" give "18.00".
  return Reais(CentavosDosItens(a) - Centavos(a.vDesc));
}

std::string XmlDaAmostra(const NfceAmostra& a) {
  const std::string chave = ChaveDaAmostra(a);
  std::string itens;
  // nItem counts from 1.
  for (std::size_t i = 0; i < a.itens.size(); ++i) itens += Item(a.itens[i], i + 1);
  // infAdic appears only when infCpl is set, and infNFeSupl only when qrCode is set.
  const std::string adicionais =
      a.infCpl.empty() ? "" : "<infAdic>" + Elemento("infCpl", a.infCpl) + "</infAdic>";
  const std::string suplementar =
      a.qrCode ? "<infNFeSupl><qrCode><![CDATA[" + QrCodeDaAmostra(a) + "]]></qrCode>" +
                     Elemento("urlChave", Portal(a) + "consulta") + "</infNFeSupl>"
               : "";
  // infNFeSupl goes inside NFe after infNFe; protNFe follows NFe inside nfeProc.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
         "<nfeProc xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\">"
         "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe versao=\"4.00\" Id=\"NFe" +
         chave + "\">" + Ide(a, chave) + Emitente(a) + Consumidor(a) + itens + Totais(a) +
         "<transp><modFrete>9</modFrete></transp>" + Pagamentos(a) + adicionais +
         "<infRespTec><CNPJ>11222333000181</CNPJ><xContato>Suporte</xContato>"
         "<email>suporte@example.com</email><fone>1155551234</fone></infRespTec></infNFe>" +
         suplementar + "</NFe>" + Protocolo(a, chave) + "</nfeProc>";
}

}  // namespace velkor::testing
