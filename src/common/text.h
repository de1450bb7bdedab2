#pragma once
// Conversions and reshaping of texts and values shared by every subsystem.
// Lengths and widths count characters (code points), not bytes.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velkor {

bool IntToBool(std::int64_t value);     // true exactly when 1
bool IntToBoolean(std::int64_t value);  // same as IntToBool
int BoolToInt(bool value);
std::string BoolToSimNao(bool value);        // "Sim" / "Não"
std::string IntToSimNao(std::int64_t value);  // "Sim" for 1, "Não" for 0, else empty

// Word-wraps the text at the width (breaks after a blank, a hyphen or a tab; a longer word
// stays whole) and pads each line with the fill text up to the width on the padding side.
// A blank text becomes "-". withoutLineBreaks only tells callers to join the lines with no
// separator; the lines are the same.
std::vector<std::string> CompletaString(std::string_view text, std::string_view fill,
                                        std::size_t width, bool withoutLineBreaks,
                                        bool padRight);

// Cuts the text at every separator; maximum > 0 keeps only that many pieces.
std::vector<std::string> SplitStringAux(std::string_view separator, std::string_view text,
                                        int maximum);

// Extends the text with NUL characters to the next multiple of the block size.
std::string PadWithZeros(std::string_view text, std::size_t blockSize);

// The first `length` characters and "..." (0 = the text's own length).
std::string WithRet(std::string_view text, std::size_t length);

// "ANA_DOS SANTOS E LIMA" -> "Ana dos Santos e Lima".
std::string NomeFormatado(std::string_view name);

std::size_t OccurrencesOfChar(std::string_view text, char32_t character);

// The text of the last entry whose value equals the given value, or empty.
template <typename V>
std::string EnumeradoToStr(const V& value, const std::vector<std::string>& texts,
                           const std::vector<V>& values) {
  std::string result;
  for (std::size_t i = 0; i < values.size() && i < texts.size(); ++i)
    if (values[i] == value) result = texts[i];
  return result;
}

// The text without its first CR LF pair.
std::string JsonTratado(std::string_view text);

// The text as a single-quoted SQL literal with inner quotes doubled.
std::string QuotedStr(std::string_view text);

}  // namespace velkor
