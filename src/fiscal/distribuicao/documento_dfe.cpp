/*
 * Parses an opened distributed document and fills CamposDoDocumento from the element layout of its
 * kind: NF-e summary, full NF-e, event summary or full event. LeCamposDoDocumento resets the
 * fields, parses the XML with LeXmlSeguro and dispatches on tipo to one reader. It accepts the
 * result only if the trimmed key is 44 characters long. The readers look up elements by local name
 * through ElementoLocal and TextoLocal.
 */
#include "fiscal/distribuicao/documento_dfe.h"

#include "common/utf8.h"
#include "fiscal/xml_seguro.h"

namespace velkor {
namespace {

// Only the length is tested; the key's characters are not checked here.
constexpr std::size_t kTamanhoDaChave = 44;

std::string CnpjOuCpf(pugi::xml_node no) {
  std::string cnpj = TextoLocal(no, "CNPJ");
  // CNPJ wins when present; CPF is read only when CNPJ is missing or empty.
  return cnpj.empty() ? TextoLocal(no, "CPF") : cnpj;
}

void LeResumoNFe(pugi::xml_node res, CamposDoDocumento& c) {
  c.chNFe = TextoLocal(res, "chNFe");
  c.CNPJCPF = CnpjOuCpf(res);
  c.xNome = TextoLocal(res, "xNome");
  c.IE = TextoLocal(res, "IE");
  c.dhEmi = TextoLocal(res, "dhEmi");
  c.tpNF = TextoLocal(res, "tpNF");
  c.vNF = TextoLocal(res, "vNF");
  c.dhRecbto = TextoLocal(res, "dhRecbto");
  c.nProt = TextoLocal(res, "nProt");
  c.cSitNFe = TextoLocal(res, "cSitNFe");
}

// The full NF-e: issuer, identification and total of infNFe, receipt of protNFe. An
// authorised document (cStat 100) is in situation 1, as its summary would say.
void LeProcessoNFe(pugi::xml_node proc, CamposDoDocumento& c) {
  pugi::xml_node emit = ElementoLocal(proc, "emit"), ide = ElementoLocal(proc, "ide");
  pugi::xml_node prot = ElementoLocal(proc, "infProt");
  c.chNFe = TextoLocal(prot, "chNFe");
  // Without a key in infProt, the key comes from infNFe's Id: "NFe" followed by 44 digits gives
  // those 44 digits. An Id without that prefix is kept whole and is left to the length check.
  if (c.chNFe.empty()) {
    const std::string id = ElementoLocal(proc, "infNFe").attribute("Id").value();
    c.chNFe = id.rfind("NFe", 0) == 0 ? id.substr(3) : id;
  }
  c.CNPJCPF = CnpjOuCpf(emit);
  c.xNome = TextoLocal(emit, "xNome");
  c.IE = TextoLocal(emit, "IE");
  c.dhEmi = TextoLocal(ide, "dhEmi");
  c.tpNF = TextoLocal(ide, "tpNF");
  c.vNF = TextoLocal(ElementoLocal(proc, "ICMSTot"), "vNF");
  c.dhRecbto = TextoLocal(prot, "dhRecbto");
  c.nProt = TextoLocal(prot, "nProt");
  // Any other cStat leaves cSitNFe empty, which registration stores as a null that COALESCE turns
  // into the row's earlier situation.
  if (TextoLocal(prot, "cStat") == "100") c.cSitNFe = "1";
}

void LeResumoEvento(pugi::xml_node res, CamposDoDocumento& c) {
  c.cOrgao = TextoLocal(res, "cOrgao");
  c.CNPJCPF = CnpjOuCpf(res);
  c.chNFe = TextoLocal(res, "chNFe");
  c.dhEvento = TextoLocal(res, "dhEvento");
  c.tpEvento = TextoLocal(res, "tpEvento");
  c.nSeqEvento = TextoLocal(res, "nSeqEvento");
  c.xEvento = TextoLocal(res, "xEvento");
  c.dhRecbto = TextoLocal(res, "dhRecbto");
  c.nProt = TextoLocal(res, "nProt");
}

// The full event: what was asked in evento/infEvento, what was registered in
// retEvento/infEvento.
void LeProcessoEvento(pugi::xml_node proc, CamposDoDocumento& c) {
  pugi::xml_node pedido = ElementoLocal(ElementoLocal(proc, "evento"), "infEvento");
  pugi::xml_node registro = ElementoLocal(ElementoLocal(proc, "retEvento"), "infEvento");
  // The request fills every summary field first. The lines after replace the description, receipt
  // time and protocol with the registered values.
  LeResumoEvento(pedido, c);
  c.IdEvento = pedido.attribute("Id").value();
  c.xEvento = TextoLocal(ElementoLocal(pedido, "detEvento"), "descEvento");
  // descEvento from the request is preferred; the registration's xEvento is used only when
  // descEvento is empty.
  if (c.xEvento.empty()) c.xEvento = TextoLocal(registro, "xEvento");
  c.dhRecbto = TextoLocal(registro, "dhRegEvento");
  c.nProt = TextoLocal(registro, "nProt");
}

}  // namespace

// resEvento, procEventoNFe and any unknown kind give false.
bool DocumentoDeNFe(const std::string& tipo) { return tipo == "resNFe" || tipo == "procNFe"; }

bool LeCamposDoDocumento(const DocumentoDistribuido& documento, CamposDoDocumento& campos,
                         std::string& erro) {
  // Reset first, so a false return never leaves fields from an earlier document.
  campos = {};
  if (documento.xml.empty()) {
    // An unopened or refused document reports the error kept when its docZip was checked.
    erro = documento.erro.empty() ? "documento vazio" : documento.erro;
    return false;
  }
  pugi::xml_document xml;
  if (!LeXmlSeguro(documento.xml, xml, erro)) return false;
  const pugi::xml_node raiz = xml.document_element();
  if (documento.tipo == "resNFe")
    LeResumoNFe(raiz, campos);
  else if (documento.tipo == "procNFe")
    LeProcessoNFe(raiz, campos);
  else if (documento.tipo == "resEvento")
    LeResumoEvento(raiz, campos);
  else if (documento.tipo == "procEventoNFe")
    LeProcessoEvento(raiz, campos);
  else {
    erro = "schema desconhecido = " + documento.schema;
    return false;
  }
  // Trimmed before the length test, so whitespace around the key in the XML does not reject it.
  campos.chNFe = Trim(campos.chNFe);
  if (campos.chNFe.size() != kTamanhoDaChave) {
    erro = "documento sem chave de acesso válida (" + documento.schema + ")";
    return false;
  }
  return true;
}

}  // namespace velkor
