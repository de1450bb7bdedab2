#pragma once

#include <string>
#include <string_view>

namespace velkor {

// Standard alphabet, "=" padding, no line breaks.
std::string Base64Encode(std::string_view bytes);
// Throws std::invalid_argument on text that is not Base64.
std::string Base64Decode(std::string_view text);

// The whole file as Base64; throws std::runtime_error when the file cannot be read.
std::string FileToBase64(const std::string& path);

}  // namespace velkor
