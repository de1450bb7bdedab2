/*
 * Parses outside XML with pugixml, refusing any document type declaration, and finds elements by
 * local name whatever their namespace prefix. LeXmlSeguro comes first; ElementoLocal and
 * TextoLocal only read the tree it built.
 */
#include "fiscal/xml_seguro.h"

namespace velkor {
namespace {

std::string_view NomeLocal(const char* nome) {
  std::string_view texto(nome);
  // The prefix ends at the first colon: "nfe:infNFe" gives "infNFe"; a name without a colon is
  // kept whole.
  const std::size_t doisPontos = texto.find(':');
  return doisPontos == std::string_view::npos ? texto : texto.substr(doisPontos + 1);
}

}  // namespace

bool LeXmlSeguro(std::string_view texto, pugi::xml_document& documento, std::string& erro) {
  // parse_doctype keeps the declaration as a node, so that it is seen and refused.
  const unsigned opcoes = pugi::parse_default | pugi::parse_doctype;
  const pugi::xml_parse_result resultado =
      documento.load_buffer(texto.data(), texto.size(), opcoes, pugi::encoding_utf8);
  if (!resultado) {
    erro = std::string("XML inválido (") + resultado.description() + ", posição " +
           std::to_string(resultado.offset) + ")";
    return false;
  }
  // Only the document's own children are checked, the one place a DOCTYPE may stand, before the
  // root element.
  for (pugi::xml_node no = documento.first_child(); no; no = no.next_sibling())
    if (no.type() == pugi::node_doctype) {
      erro = "XML com declaração DOCTYPE recusado";
      return false;
    }
  return true;
}

pugi::xml_node ElementoLocal(pugi::xml_node raiz, std::string_view nome) {
  if (raiz.type() == pugi::node_element && NomeLocal(raiz.name()) == nome) return raiz;
  // find_node walks all descendants depth first, so the first match in document order is returned,
  // however deep.
  return raiz.find_node([nome](pugi::xml_node no) {
    return no.type() == pugi::node_element && NomeLocal(no.name()) == nome;
  });
}

std::string TextoLocal(pugi::xml_node pai, std::string_view nome) {
  for (pugi::xml_node filho = pai.first_child(); filho; filho = filho.next_sibling())
    if (filho.type() == pugi::node_element && NomeLocal(filho.name()) == nome)
      return filho.text().get();
  return {};
}

}  // namespace velkor
