#pragma once
// Text inside the program is UTF-8. These helpers turn it into code points and into the
// single-byte Windows-1252 code page that the log and the suite's databases use.
// Every function accepts any bytes: a byte that is not part of a valid UTF-8 sequence is
// taken as the Windows-1252/Latin-1 character of that byte, so nothing ever fails.

#include <string>
#include <string_view>

namespace velkor {

std::u32string Utf8Decode(std::string_view text);
std::string Utf8Encode(std::u32string_view codepoints);
std::string Utf8Encode(char32_t codepoint);

bool IsValidUtf8(std::string_view text);

// Number of characters (code points) of a text.
std::size_t Utf8Length(std::string_view text);

// Characters that Windows-1252 cannot hold become '?'.
std::string Utf8ToWindows1252(std::string_view text);
std::string Windows1252ToUtf8(std::string_view bytes);

// Takes a file's bytes as UTF-8 when they are valid UTF-8, else as Windows-1252.
std::string TextFromFileBytes(std::string_view bytes);

// UTF-16 little-endian bytes to UTF-8; unpaired surrogates become U+FFFD.
std::string Utf16LeToUtf8(std::string_view bytes);
std::string Utf8ToUtf16Le(std::string_view text);

// Latin-1 aware case mapping, enough for Portuguese names.
char32_t ToLowerChar(char32_t c);
char32_t ToUpperChar(char32_t c);
std::string LowerCase(std::string_view text);
std::string UpperCase(std::string_view text);

std::string Trim(std::string_view text);
std::string TrimRight(std::string_view text);
std::string TrimLeft(std::string_view text);

bool StartsWith(std::string_view text, std::string_view prefix);
bool EndsWith(std::string_view text, std::string_view suffix);
bool SameTextIgnoringCase(std::string_view a, std::string_view b);

// Digits 0-9 only.
std::string OnlyDigits(std::string_view text);

}  // namespace velkor
