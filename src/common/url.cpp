#include "common/url.h"

#include <algorithm>
#include <optional>

#include "common/utf8.h"

namespace velkor {
namespace {

std::optional<unsigned> HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
  return std::nullopt;
}

// Bytes of the UTF-8 character starting at `at` (1 for a byte that starts none), so that
// "%" followed by accented letters takes two letters, not two bytes.
std::size_t CharacterLength(const std::string& text, std::size_t at) {
  auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  if (at + length > text.size()) return 1;
  for (std::size_t i = 1; i < length; ++i)
    if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return 1;
  return length;
}

// Bytes taken by the next two characters after `at`, or 0 when the text has fewer.
std::size_t TwoCharactersLength(const std::string& text, std::size_t at) {
  if (at >= text.size()) return 0;
  std::size_t first = CharacterLength(text, at);
  if (at + first >= text.size()) return 0;
  return first + CharacterLength(text, at + first);
}

}  // namespace

std::string UrlDecode(const std::string& text) {
  std::string result;
  result.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    char c = text[at];
    std::size_t codeLength = c == '%' ? TwoCharactersLength(text, at + 1) : 0;
    if (codeLength > 0) {
      result += static_cast<char>(HexToInt(text.substr(at + 1, codeLength)));
      at += 1 + codeLength;
    } else {
      result += c == '+' ? ' ' : c;
      ++at;
    }
  }
  return result;
}

std::string GetURLFilename(const std::string& url, const std::string& delimiter) {
  std::size_t last = url.find_last_of(delimiter);
  return UrlDecode(last == std::string::npos ? url : url.substr(last + 1));
}

std::int64_t HexToInt(const std::string& text) {
  std::string digits = UpperCase(text);
  if (!digits.empty() && digits.back() == 'H') digits.pop_back();
  std::uint64_t value = 0;  // unsigned: a longer text wraps instead of overflowing
  for (char c : digits) {
    std::optional<unsigned> digit = HexDigitValue(c);
    if (!digit) return 0;
    value = value * 16 + *digit;
  }
  return static_cast<std::int64_t>(value);
}

std::string UrlParaLog(const std::string& url) {
  std::string resto = url.substr(0, url.find('#'));
  std::string consulta;
  if (const std::size_t interrogacao = resto.find('?'); interrogacao != std::string::npos) {
    consulta = resto.substr(interrogacao + 1);
    resto.resize(interrogacao);
  }
  // The authority runs from after "//" to the next "/"; its last "@" ends the user part.
  const std::size_t esquema = resto.find("//");
  const std::size_t inicio = esquema == std::string::npos ? 0 : esquema + 2;
  const std::size_t fim = std::min(resto.find('/', inicio), resto.size());
  if (const std::size_t arroba = resto.rfind('@', fim);
      arroba != std::string::npos && arroba >= inicio && arroba < fim)
    resto.erase(inicio, arroba + 1 - inicio);
  if (consulta.empty()) return resto;
  std::string mascarada;
  std::size_t de = 0;
  for (;;) {
    const std::size_t e = consulta.find('&', de);
    const std::string par = consulta.substr(de, e == std::string::npos ? e : e - de);
    const std::size_t igual = par.find('=');
    mascarada += igual == std::string::npos ? "***" : par.substr(0, igual) + "=***";
    if (e == std::string::npos) break;
    mascarada += '&';
    de = e + 1;
  }
  return resto + "?" + mascarada;
}

}  // namespace velkor
