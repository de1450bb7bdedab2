/*
 * Turns the text of an NF-e or NFC-e into a NotaFiscal of plain strings, each field found by local
 * name so that namespace prefixes do not matter. LeNotaFiscal parses through LeXmlSeguro, checks
 * the key and the item count, then hands each group to its reader, which fills its part of the
 * same NotaFiscal. Texts pass Em, which trims them and cuts them at 5,000 characters; an absent
 * element gives an empty string, never an error.
 */
#include "fiscal/impressao/nota_fiscal.h"

#include "common/files.h"
#include "common/utf8.h"
#include "fiscal/xml_seguro.h"

namespace velkor {
namespace {

constexpr std::size_t kTamanhoDaChave = 44;
// No field of an NF-e is longer than infCpl's 5,000 characters; a longer one is cut, so a
// forged document cannot make the printout run to thousands of pages.
constexpr std::size_t kTextoMaximo = 5000;
// The layout numbers an NF-e's items from 1 to 990; a document with more is no NF-e, and
// printing it would run to thousands of pages.
constexpr std::size_t kItensMaximo = 990;
// The largest real NF-e (990 items) are about 2 MB.
constexpr std::uint64_t kTamanhoMaximoArquivo = 5 * 1024 * 1024;

// Bytes are counted first: at most 5,000 bytes means at most 5,000 characters, kept without
// decoding. Past that the code points are counted, so 6,000 bytes of two-byte letters (3,000
// characters) come back whole, and only a longer text is cut and encoded again.
std::string Limitado(std::string texto) {
  if (texto.size() <= kTextoMaximo) return texto;
  const std::u32string caracteres = Utf8Decode(texto);
  return caracteres.size() <= kTextoMaximo ? texto : Utf8Encode(caracteres.substr(0, kTextoMaximo));
}

// The text at a path of local names below `no` ("enderEmit/xMun"); empty when absent.
std::string Em(pugi::xml_node no, std::string_view caminho) {
  // Each step of the path takes the first direct child element whose local name matches; a missing
  // step leaves `no` empty and ends the walk, so "enderEmit/xMun" under a node without enderEmit
  // gives an empty string.
  while (no && !caminho.empty()) {
    const std::size_t barra = caminho.find('/');
    const std::string_view nome = caminho.substr(0, barra);
    pugi::xml_node filho;
    for (pugi::xml_node n = no.first_child(); n && !filho; n = n.next_sibling())
      if (n.type() == pugi::node_element && ElementoLocal(n, nome) == n) filho = n;
    no = filho;
    caminho = barra == std::string_view::npos ? std::string_view() : caminho.substr(barra + 1);
  }
  return no ? Limitado(Trim(no.text().get())) : std::string();
}

// The children of `no` with that local name.
template <typename Visita>
void ParaCada(pugi::xml_node no, std::string_view nome, Visita visita) {
  // Only direct children are visited, in document order; deeper elements of the same name are not.
  for (pugi::xml_node n = no.first_child(); n; n = n.next_sibling())
    if (n.type() == pugi::node_element && ElementoLocal(n, nome) == n) visita(n);
}

std::string Documento(pugi::xml_node no) {
  // The first of the three that is present and not empty wins, in this order.
  for (const char* nome : {"CNPJ", "CPF", "idEstrangeiro"})
    if (std::string valor = Em(no, nome); !valor.empty()) return valor;
  return "";
}

EnderecoNota LeEndereco(pugi::xml_node no) {
  return {Em(no, "xLgr"), Em(no, "nro"), Em(no, "xCpl"), Em(no, "xBairro"),
          Em(no, "xMun"), Em(no, "UF"),  Em(no, "CEP"),  Em(no, "fone")};
}

ParticipanteNota LeParticipante(pugi::xml_node no, std::string_view endereco) {
  ParticipanteNota p;
  p.documento = Documento(no);
  p.xNome = Em(no, "xNome");
  p.xFant = Em(no, "xFant");
  p.IE = Em(no, "IE");
  p.IEST = Em(no, "IEST");
  p.IM = Em(no, "IM");
  p.email = Em(no, "email");
  // The address group is searched among all descendants of `no`, not only its children; when none
  // matches, the address stays empty.
  p.endereco = LeEndereco(ElementoLocal(no, endereco));
  return p;
}

// The ICMS group of an item, whatever its situation (ICMS00, ICMSSN102, ...): its CST, or
// the origin and CSOSN of the simple national regime.
void LeICMS(pugi::xml_node imposto, ItemNota& item) {
  // The situation group is the first element child of ICMS, whatever its name; comments or text
  // before it are skipped.
  pugi::xml_node icms = ElementoLocal(imposto, "ICMS");
  pugi::xml_node grupo = icms.first_child();
  while (grupo && grupo.type() != pugi::node_element) grupo = grupo.next_sibling();
  const std::string cst = Em(grupo, "CST");
  // Origin and code are joined: orig 0 with CST 00 gives "000", orig 0 with CSOSN 102 gives
  // "0102".
  item.CST = Em(grupo, "orig") + (cst.empty() ? Em(grupo, "CSOSN") : cst);
  item.vBC = Em(grupo, "vBC");
  item.pICMS = Em(grupo, "pICMS");
  item.vICMS = Em(grupo, "vICMS");
  pugi::xml_node ipi = ElementoLocal(ElementoLocal(imposto, "IPI"), "IPITrib");
  item.pIPI = Em(ipi, "pIPI");
  item.vIPI = Em(ipi, "vIPI");
}

ItemNota LeItem(pugi::xml_node det) {
  ItemNota item;
  item.nItem = det.attribute("nItem").value();
  pugi::xml_node prod = ElementoLocal(det, "prod");
  item.cProd = Em(prod, "cProd");
  item.xProd = Em(prod, "xProd");
  item.NCM = Em(prod, "NCM");
  item.CFOP = Em(prod, "CFOP");
  item.uCom = Em(prod, "uCom");
  item.qCom = Em(prod, "qCom");
  item.vUnCom = Em(prod, "vUnCom");
  item.vProd = Em(prod, "vProd");
  item.uTrib = Em(prod, "uTrib");
  item.qTrib = Em(prod, "qTrib");
  item.vUnTrib = Em(prod, "vUnTrib");
  LeICMS(ElementoLocal(det, "imposto"), item);
  item.infAdProd = Em(det, "infAdProd");
  return item;
}

void LeTotais(pugi::xml_node total, NotaFiscal& n) {
  pugi::xml_node icms = ElementoLocal(total, "ICMSTot");
  n.vBC = Em(icms, "vBC");
  n.vICMS = Em(icms, "vICMS");
  n.vBCST = Em(icms, "vBCST");
  n.vST = Em(icms, "vST");
  n.vProd = Em(icms, "vProd");
  n.vFrete = Em(icms, "vFrete");
  n.vSeg = Em(icms, "vSeg");
  n.vDesc = Em(icms, "vDesc");
  n.vII = Em(icms, "vII");
  n.vIPI = Em(icms, "vIPI");
  n.vPIS = Em(icms, "vPIS");
  n.vCOFINS = Em(icms, "vCOFINS");
  n.vOutro = Em(icms, "vOutro");
  n.vNF = Em(icms, "vNF");
  n.vTotTrib = Em(icms, "vTotTrib");
  pugi::xml_node iss = ElementoLocal(total, "ISSQNtot");
  n.vServ = Em(iss, "vServ");
  n.vBCISS = Em(iss, "vBC");
  n.vISS = Em(iss, "vISS");
}

void LeTransporte(pugi::xml_node transp, NotaFiscal& n) {
  n.modFrete = Em(transp, "modFrete");
  pugi::xml_node transporta = ElementoLocal(transp, "transporta");
  // With an empty name no element is matched, so the address comes back empty; the three address
  // fields transporta carries directly are then set from its own children below.
  n.transportadora = LeParticipante(transporta, "");
  n.transportadora.endereco.xLgr = Em(transporta, "xEnder");
  n.transportadora.endereco.xMun = Em(transporta, "xMun");
  n.transportadora.endereco.UF = Em(transporta, "UF");
  n.placa = Em(transp, "veicTransp/placa");
  n.placaUF = Em(transp, "veicTransp/UF");
  ParaCada(transp, "vol", [&n](pugi::xml_node vol) {
    n.volumes.push_back({Em(vol, "qVol"), Em(vol, "esp"), Em(vol, "marca"), Em(vol, "nVol"),
                         Em(vol, "pesoL"), Em(vol, "pesoB")});
  });
}

void LeCobranca(pugi::xml_node cobr, NotaFiscal& n) {
  n.nFat = Em(cobr, "fat/nFat");
  n.vOrig = Em(cobr, "fat/vOrig");
  n.vDescFat = Em(cobr, "fat/vDesc");
  n.vLiq = Em(cobr, "fat/vLiq");
  ParaCada(cobr, "dup", [&n](pugi::xml_node dup) {
    n.duplicatas.push_back({Em(dup, "nDup"), Em(dup, "dVenc"), Em(dup, "vDup")});
  });
}

void LePagamentos(pugi::xml_node pag, NotaFiscal& n) {
  // Each detPag child adds a (tPag, vPag) pair in document order; without a pag group the list and
  // vTroco stay empty.
  ParaCada(pag, "detPag", [&n](pugi::xml_node det) {
    n.pagamentos.emplace_back(Em(det, "tPag"), Em(det, "vPag"));
  });
  n.vTroco = Em(pag, "vTroco");
}

void LeIde(pugi::xml_node ide, NotaFiscal& n) {
  n.cUF = Em(ide, "cUF");
  n.natOp = Em(ide, "natOp");
  n.mod = Em(ide, "mod");
  n.serie = Em(ide, "serie");
  n.nNF = Em(ide, "nNF");
  n.dhEmi = Em(ide, "dhEmi");
  n.dhSaiEnt = Em(ide, "dhSaiEnt");
  n.tpNF = Em(ide, "tpNF");
  n.tpImp = Em(ide, "tpImp");
  n.tpEmis = Em(ide, "tpEmis");
  n.tpAmb = Em(ide, "tpAmb");
}

}  // namespace

bool LeNotaFiscal(const std::string& xml, NotaFiscal& nota, std::string& erro) {
  // Cleared first, so nothing of an earlier reading survives; on a refusal the fields read before
  // it stay filled.
  nota = {};
  pugi::xml_document documento;
  if (!LeXmlSeguro(xml, documento, erro)) return false;
  // ElementoLocal searches descendants, so NFe is found both as the root of a bare NFe and inside
  // an nfeProc wrapper.
  pugi::xml_node inf = ElementoLocal(ElementoLocal(documento, "NFe"), "infNFe");
  if (!inf) {
    erro = "XML sem NFe/infNFe";
    return false;
  }
  const std::string id = inf.attribute("Id").value();
  // Only a leading "NFe" is removed: "NFe" followed by 44 digits gives the 44-digit key, and an Id
  // without the prefix must itself be 44 characters.
  nota.chave = id.rfind("NFe", 0) == 0 ? id.substr(3) : id;
  if (nota.chave.size() != kTamanhoDaChave) {
    erro = "chave de acesso com " + std::to_string(nota.chave.size()) + " caracteres";
    return false;
  }
  LeIde(ElementoLocal(inf, "ide"), nota);
  nota.emitente = LeParticipante(ElementoLocal(inf, "emit"), "enderEmit");
  nota.CRT = Em(inf, "emit/CRT");
  if (pugi::xml_node dest = ElementoLocal(inf, "dest"))
    nota.destinatario = LeParticipante(dest, "enderDest");
  std::size_t itens = 0;
  // The det elements are counted before any is read, so a document with thousands of items is
  // refused without building them.
  ParaCada(inf, "det", [&itens](pugi::xml_node) { ++itens; });
  if (itens > kItensMaximo) {
    erro = std::to_string(itens) + " itens: uma NF-e tem no máximo " + std::to_string(kItensMaximo);
    return false;
  }
  ParaCada(inf, "det", [&nota](pugi::xml_node det) { nota.itens.push_back(LeItem(det)); });
  // Checked once all items are read; the first item without xProd is named in the reason by its
  // nItem.
  for (const ItemNota& item : nota.itens) {
    if (item.xProd.empty()) {
      erro = "item " + item.nItem + " sem descrição (xProd)";
      return false;
    }
  }
  LeTotais(ElementoLocal(inf, "total"), nota);
  LeTransporte(ElementoLocal(inf, "transp"), nota);
  LeCobranca(ElementoLocal(inf, "cobr"), nota);
  LePagamentos(ElementoLocal(inf, "pag"), nota);
  nota.infAdFisco = Em(inf, "infAdic/infAdFisco");
  nota.infCpl = Em(inf, "infAdic/infCpl");
  // protNFe is searched from the document, so it is found beside NFe in nfeProc; a bare NFe leaves
  // nProt empty, which Autorizada reports as not authorised.
  pugi::xml_node prot = ElementoLocal(ElementoLocal(documento, "protNFe"), "infProt");
  nota.nProt = Em(prot, "nProt");
  nota.dhRecbto = Em(prot, "dhRecbto");
  nota.cStat = Em(prot, "cStat");
  pugi::xml_node supl = ElementoLocal(documento, "infNFeSupl");
  nota.qrCode = Em(supl, "qrCode");
  nota.urlChave = Em(supl, "urlChave");
  return true;
}

bool LeNotaFiscalDoArquivo(const std::string& caminho, NotaFiscal& nota, std::string& erro) {
  std::string xml;
  if (!LeArquivoComum(caminho, kTamanhoMaximoArquivo, "5 MB", xml, erro)) return false;
  return LeNotaFiscal(xml, nota, erro);
}

}  // namespace velkor
