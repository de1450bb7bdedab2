/*
 * Text helpers that work on code points: UTF-8 is decoded to UTF-32, changed, and encoded back, so
 * widths and lengths count characters, not bytes. CompletaString splits the text at CR LF, wraps
 * each paragraph with WrapParagraph and pads each line with Pad. The other functions turn flags
 * into 1/0 and "Sim"/"Não", and split, pad, shorten, capitalize and quote texts.
 */
#include "common/text.h"

#include "common/utf8.h"

namespace velkor {
namespace {

bool IsWrapBreak(char32_t c) { return c == U' ' || c == U'-' || c == U'\t'; }
bool IsBlank(char32_t c) { return c == U' '; }

// Any code point up to U+0020, control characters included, counts as blank here.
std::u32string TrimBlanks(std::u32string s, bool right) {
  if (right) {
    while (!s.empty() && s.back() <= U' ') s.pop_back();
  } else {
    std::size_t b = 0;
    while (b < s.size() && s[b] <= U' ') ++b;
    s.erase(0, b);
  }
  return s;
}

// Greedy wrap of one paragraph: a line ends after the last break character that keeps it
// within the width; without such a character the line runs on to the next one.
void WrapParagraph(const std::u32string& text, std::size_t width,
                   std::vector<std::u32string>& lines) {
  std::size_t start = 0;
  std::size_t lastBreak = std::u32string::npos;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (IsWrapBreak(text[i])) lastBreak = i;
    // With width 5 and "ab cdef": at i=5 the span is 6 long, so "ab " (up to the space at 2) is
    // emitted, start becomes 3, and "cdef" remains.
    bool tooLong = i - start + 1 > width;
    // A break at the very end never splits, so no empty last line is made; with no break since
    // start, the line grows past width.
    if (tooLong && lastBreak != std::u32string::npos && lastBreak >= start &&
        lastBreak + 1 < text.size()) {
      lines.push_back(text.substr(start, lastBreak + 1 - start));
      start = lastBreak + 1;
      lastBreak = std::u32string::npos;
    }
  }
  lines.push_back(text.substr(start));
}

std::u32string Pad(std::u32string line, const std::u32string& fill, std::size_t width,
                   bool padRight) {
  line = TrimBlanks(std::move(line), padRight);
  // The fill is added once per missing character, so a fill of several characters overshoots
  // width.
  if (line.size() >= width || fill.empty()) return line;
  std::u32string padding;
  for (std::size_t k = line.size(); k < width; ++k) padding += fill;
  return padRight ? line + padding : padding + line;
}

}  // namespace

bool IntToBool(std::int64_t value) { return value == 1; }
bool IntToBoolean(std::int64_t value) { return value == 1; }
int BoolToInt(bool value) { return value ? 1 : 0; }
std::string BoolToSimNao(bool value) { return value ? "Sim" : "Não"; }

std::string IntToSimNao(std::int64_t value) {
  if (value == 1) return "Sim";
  if (value == 0) return "Não";
  return {};
}

std::vector<std::string> CompletaString(std::string_view text, std::string_view fill,
                                        std::size_t width, bool withoutLineBreaks,
                                        bool padRight) {
  (void)withoutLineBreaks;
  std::vector<std::string> result;
  try {
    std::u32string source = Utf8Decode(text);
    // A text of only blanks becomes "-", so there is one line with content.
    if (TrimBlanks(source, true).empty()) source = U"-";
    source = TrimBlanks(std::move(source), padRight);

    std::vector<std::u32string> lines;
    std::size_t begin = 0;
    while (true) {  // existing CR LF pairs end a paragraph
      std::size_t crlf = source.find(U"\r\n", begin);
      WrapParagraph(source.substr(begin, crlf == std::u32string::npos ? crlf : crlf - begin),
                    width == 0 ? 1 : width, lines);
      if (crlf == std::u32string::npos) break;
      begin = crlf + 2;
    }
    std::u32string fill32 = Utf8Decode(fill);
    for (auto& line : lines) result.push_back(Utf8Encode(Pad(line, fill32, width, padRight)));
  } catch (...) {
    if (result.empty()) result.emplace_back(text);
  }
  return result;
}

std::vector<std::string> SplitStringAux(std::string_view separator, std::string_view text,
                                        int maximum) {
  std::vector<std::string> pieces;
  // With maximum n, at most n pieces are made, and anything past the n-th piece is dropped:
  // "a,b,c" with maximum 2 gives "a" and "b".
  if (text.empty() || maximum < 0) return pieces;
  if (separator.empty()) {
    pieces.emplace_back(text);
    return pieces;
  }
  std::size_t begin = 0;
  while (maximum == 0 || static_cast<int>(pieces.size()) < maximum) {
    std::size_t at = text.find(separator, begin);
    if (at == std::string_view::npos) {
      pieces.emplace_back(text.substr(begin));
      break;
    }
    pieces.emplace_back(text.substr(begin, at - begin));
    begin = at + separator.size();
  }
  return pieces;
}

std::string PadWithZeros(std::string_view text, std::size_t blockSize) {
  std::string out(text);
  if (blockSize == 0) return out;
  std::size_t length = Utf8Length(text);
  // With a block of 8, a length of 5 gets three NULs and a length of 0 gets eight. Length counts
  // code points, but NULs are single bytes.
  if (length > 0 && length % blockSize == 0) return out;
  std::size_t target = (length / blockSize + 1) * blockSize;
  out.append(target - length, '\0');
  return out;
}

std::string WithRet(std::string_view text, std::size_t length) {
  if (Trim(text).empty()) return {};
  std::u32string chars = Utf8Decode(text);
  // A length of 3 turns "abcdef" into "abc...". A length of 0 keeps every character and only adds
  // "...".
  if (chars.size() < length) return std::string(text);
  if (EndsWith(text, "...")) return std::string(text);
  if (length == 0) length = chars.size();
  return Utf8Encode(chars.substr(0, length)) + "...";
}

std::string NomeFormatado(std::string_view name) {
  std::u32string chars = Utf8Decode(name);
  for (char32_t& c : chars) c = (c == U'_') ? U' ' : ToLowerChar(c);
  for (std::size_t i = 0; i < chars.size(); ++i)
    if (i == 0 || IsBlank(chars[i - 1])) chars[i] = ToUpperChar(chars[i]);

  // Particles match case-insensitively and are written in lower case: "Maria Da Silva" becomes
  // "Maria da Silva".
  static const std::u32string kParticles[] = {U" da ", U" de ", U" do ", U" das ", U" dos ",
                                              U" e "};
  for (const auto& particle : kParticles) {
    std::u32string result;
    std::size_t i = 0;
    while (i < chars.size()) {
      bool match = i + particle.size() <= chars.size();
      for (std::size_t k = 0; match && k < particle.size(); ++k)
        match = ToLowerChar(chars[i + k]) == particle[k];
      if (match) {
        result += particle;
        i += particle.size();
      } else {
        result.push_back(chars[i++]);
      }
    }
    chars = std::move(result);
  }
  return Utf8Encode(chars);
}

std::size_t OccurrencesOfChar(std::string_view text, char32_t character) {
  std::size_t n = 0;
  for (char32_t c : Utf8Decode(text))
    if (c == character) ++n;
  return n;
}

std::string JsonTratado(std::string_view text) {
  std::string out(text);
  // Only the first CR LF pair is removed.
  std::size_t at = out.find("\r\n");
  if (at != std::string::npos) out.erase(at, 2);
  return out;
}

std::string QuotedStr(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    out.push_back(c);
    // Single quotes are doubled: O'Brien becomes 'O''Brien'.
    if (c == '\'') out.push_back('\'');
  }
  out.push_back('\'');
  return out;
}

}  // namespace velkor
