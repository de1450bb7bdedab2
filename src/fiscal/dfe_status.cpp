/*
 * Parses the tag-generation mode from text, reads the model digits of an access key and sorts
 * status codes by fixed lists. Every function is pure and stands alone, with no shared state and
 * no required order of calls.
 */
#include "fiscal/dfe_status.h"

#include <algorithm>
#include <charconv>
#include <initializer_list>

#include "common/utf8.h"

namespace velkor {
namespace {

bool IsOneOf(int cStat, std::initializer_list<int> codes) {
  return std::find(codes.begin(), codes.end(), cStat) != codes.end();
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Positions 21 and 22 (1-based) of the access key hold the document model.
constexpr std::size_t kModeloIndex = 20;

}  // namespace

TForcarGeracaoTag StrToForcarGeracaoTag(const std::string& text) {
  std::string number = Trim(text);
  int value = 0;
  auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  // A partial parse such as "2x" stops early, so end falls short of the text and the value is
  // dropped. An out-of-range number sets an error and likewise falls to fgtNunca.
  if (error != std::errc{} || end != number.data() + number.size()) value = 0;
  switch (value) {
    case 1: return TForcarGeracaoTag::fgtSomenteProducao;
    case 2: return TForcarGeracaoTag::fgtSomenteHomologacao;
    case 3: return TForcarGeracaoTag::fgtSempre;
    default: return TForcarGeracaoTag::fgtNunca;
  }
}

int DFeTipoFromChave(const std::string& chave) {
  // Only the length and the two digits are checked. Any text of 22 or more characters whose 21st
  // and 22nd characters are "65" gives 65.
  if (chave.size() < kModeloIndex + 2) return 0;
  char tens = chave[kModeloIndex], units = chave[kModeloIndex + 1];
  if (!IsDigit(tens) || !IsDigit(units)) return 0;
  return (tens - '0') * 10 + (units - '0');
}

bool DFeSituacaoProcessado(int cStat) {
  return IsOneOf(cStat, {100, 101, 102, 110, 135, 150, 151, 205, 206, 218, 240, 256, 301, 303,
                         420});
}

bool DFeSituacaoAutorizado(int cStat) { return IsOneOf(cStat, {100, 150}); }

bool DFeSituacaoCancelado(int cStat) { return cStat == 101; }

bool DFeSituacaoInutilizado(int cStat) { return cStat == 102; }

}  // namespace velkor
