#pragma once
// A distributed document's XML read into the manifest row's fields, under the kind a
// selector byte picks (resNFe, procNFe, resEvento, procEventoNFe). The reader answers false
// with the reason for anything it refuses; nothing may throw.

#include <cstdint>
#include <iterator>
#include <string>

#include "fiscal/distribuicao/documento_dfe.h"

namespace velkor::fuzz {

inline void LeDocumentoComo(std::uint8_t seletor, const std::string& xml) {
  static const char* const kTipos[] = {"resNFe", "procNFe", "resEvento", "procEventoNFe"};
  DocumentoDistribuido documento;
  documento.tipo = kTipos[seletor % std::size(kTipos)];
  documento.schema = documento.tipo + "_v1.01.xsd";
  documento.xml = xml;
  CamposDoDocumento campos;
  std::string erro;
  static_cast<void>(LeCamposDoDocumento(documento, campos, erro));
}

}  // namespace velkor::fuzz
