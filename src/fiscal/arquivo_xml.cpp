/*
 * Helpers for fiscal XML files: a loop that writes every byte to a descriptor, an access-key
 * check, an XML check that demands exactly one root element, and two durable writes that differ
 * only in deferring the sync.
 */
#include "fiscal/arquivo_xml.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include <pugixml.hpp>

#include "common/durable_file.h"
#include "common/utf8.h"
#include "fiscal/xml_seguro.h"

namespace velkor {
namespace {

constexpr std::size_t kDigitosDaChave = 44;

[[noreturn]] void FalhaDeGravacao(const std::string& FCaminho) {
  throw std::runtime_error("Não foi possível gravar " + FCaminho + ": " + std::strerror(errno));
}

}  // namespace

void GravaTudo(int fd, const std::string& FCaminho, std::string_view FBytes) {
  // write may take fewer bytes than asked, so the loop resumes at the first byte not yet written.
  // EINTR retries the call, and any other error raises with errno's text.
  for (std::size_t feito = 0; feito < FBytes.size();) {
    ssize_t n = ::write(fd, FBytes.data() + feito, FBytes.size() - feito);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) FalhaDeGravacao(FCaminho);
    feito += static_cast<std::size_t>(n);
  }
}

bool ChaveDeAcessoValida(const std::string& FChave) {
  // OnlyDigits leaving the text unchanged means every character is a digit, so the key must be
  // exactly 44 digits.
  return FChave.size() == kDigitosDaChave && OnlyDigits(FChave) == FChave;
}

bool XMLAceito(const std::string& FTexto, std::string& FRecusa) {
  pugi::xml_document documento;
  if (!LeXmlSeguro(FTexto, documento, FRecusa)) return false;
  int raizes = 0;
  // Only element nodes among the document's top-level children are counted; other top-level node
  // kinds are not.
  for (const pugi::xml_node no : documento.children())
    if (no.type() == pugi::node_element) ++raizes;
  if (raizes != 1) {
    FRecusa = "XML sem um único elemento raiz";
    return false;
  }
  return true;
}

void GravaArquivoInteiro(const std::string& FCaminho, const std::string& FBytes) {
  WriteFileDurably(FCaminho, FBytes, {.mode = 0640, .exactMode = true});
}

void GravaArquivoDoLote(const std::string& FCaminho, const std::string& FBytes) {
  WriteFileDurably(FCaminho, FBytes, {.mode = 0640, .exactMode = true, .deferredSync = true});
}

}  // namespace velkor
