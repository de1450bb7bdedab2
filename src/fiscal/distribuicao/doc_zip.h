#pragma once
// The content of a docZip of the NF-e distribution: Base64 of a gzip of the document's XML.

#include <cstddef>
#include <string>
#include <string_view>

namespace velkor {

// The largest document taken: the largest real NF-e are far below (a few hundred KB).
inline constexpr std::size_t kDocZipTamanhoMaximo = 8 * 1024 * 1024;

// The XML of the docZip. False with the reason in `erro` when the text is not Base64, the
// bytes are not gzip, or the document would grow beyond `maximo` bytes (decompression
// stops there: a small crafted docZip cannot exhaust memory).
[[nodiscard]] bool AbreDocZip(std::string_view base64, std::string& xml, std::string& erro,
                              std::size_t maximo = kDocZipTamanhoMaximo);

// The docZip checked as AbreDocZip does without keeping its XML: `gzip` receives the
// decoded bytes, to be inflated when the document is used (DescompactaDocZip), and
// `descompactados` the bytes inflated, also when false (as far as it went).
[[nodiscard]] bool ConfereDocZip(std::string_view base64, std::string& gzip,
                                 std::size_t& descompactados, std::string& erro,
                                 std::size_t maximo = kDocZipTamanhoMaximo);

// The XML of the gzip bytes of a docZip; false with the reason as AbreDocZip.
[[nodiscard]] bool DescompactaDocZip(std::string_view gzip, std::string& xml, std::string& erro,
                                     std::size_t maximo = kDocZipTamanhoMaximo);

}  // namespace velkor
