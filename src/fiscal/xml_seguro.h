#pragma once
// Reading XML that comes from outside (the tax authority's replies and their documents):
// a document type declaration is refused outright, so no entity of its own is defined or
// expanded and nothing outside the text is ever read.

#include <pugixml.hpp>
#include <string>
#include <string_view>

namespace velkor {

// Parses the text into `documento`. False with the reason in `erro` for malformed XML or a
// document with a DOCTYPE.
[[nodiscard]] bool LeXmlSeguro(std::string_view texto, pugi::xml_document& documento,
                               std::string& erro);

// The first element below `raiz` (itself included) with that local name, whatever its
// namespace prefix; empty when none.
pugi::xml_node ElementoLocal(pugi::xml_node raiz, std::string_view nome);

// The text of the first child element with that local name, empty when absent.
std::string TextoLocal(pugi::xml_node pai, std::string_view nome);

}  // namespace velkor
