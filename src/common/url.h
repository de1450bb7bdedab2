#pragma once

#include <cstdint>
#include <string>

namespace velkor {

// "%XX" gives the byte XX (two characters that are not hexadecimal give byte 0), "+" a
// blank; a "%" without two characters after it is copied. Escaped UTF-8 sequences thus
// come back as the UTF-8 text they encode.
std::string UrlDecode(const std::string& text);

// The part after the last delimiter character, URL-decoded.
std::string GetURLFilename(const std::string& url, const std::string& delimiter);

// The address as a log line may show it: without the user and password before the host
// ("https://user:password@host/" gives "https://host/") and with every value of the query
// written "***" ("?token=abc&x=1" gives "?token=***&x=***", "?abc" gives "?***"), as either
// may be a credential;
// the fragment goes.
std::string UrlParaLog(const std::string& url);

// "1FH" -> 31; any character that is not a hexadecimal digit makes the result 0.
std::int64_t HexToInt(const std::string& text);

}  // namespace velkor
