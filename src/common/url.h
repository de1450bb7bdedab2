#pragma once

#include <cstdint>
#include <string>

namespace velkor {

// "%XX" gives the byte XX, "+" a blank; a "%" without two characters after it is copied.
std::string UrlDecode(const std::string& text);

// The part after the last delimiter character, URL-decoded.
std::string GetURLFilename(const std::string& url, const std::string& delimiter);

// "1FH" -> 31; any character that is not a hexadecimal digit makes the result 0.
std::int64_t HexToInt(const std::string& text);

}  // namespace velkor
