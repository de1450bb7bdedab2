#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velkor {

// Standard alphabet, "=" padding, no line breaks.
std::string Base64Encode(std::string_view bytes);
// Appends the Base64 text of the bytes to text (a request body built in place, without a
// second copy of a large text).
void AppendBase64(std::string& text, std::string_view bytes);
// Throws std::invalid_argument on text that is not Base64.
std::string Base64Decode(std::string_view text);
// The same without raising: nothing for text that is not Base64.
std::optional<std::string> TryBase64Decode(std::string_view text);

// The whole file as Base64; throws std::runtime_error when the file cannot be read.
std::string FileToBase64(const std::string& path);

}  // namespace velkor
