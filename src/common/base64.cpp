#include "common/base64.h"

#include <openssl/evp.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <utility>

namespace velkor {
namespace {

// OpenSSL's block functions take an int length: large inputs go through in chunks of whole
// 3-byte / 4-character groups.
constexpr std::size_t kChunkGroups = 16 * 1024;

// The alphabet as a table: whole files are checked character by character.
struct Base64Alphabet {
  bool member[256] = {};
  constexpr Base64Alphabet() {
    for (char c = 'A'; c <= 'Z'; ++c) member[static_cast<unsigned char>(c)] = true;
    for (char c = 'a'; c <= 'z'; ++c) member[static_cast<unsigned char>(c)] = true;
    for (char c = '0'; c <= '9'; ++c) member[static_cast<unsigned char>(c)] = true;
    member[static_cast<unsigned char>('+')] = member[static_cast<unsigned char>('/')] = true;
  }
};
constexpr Base64Alphabet kAlphabet;

bool IsBase64Char(char c) { return kAlphabet.member[static_cast<unsigned char>(c)]; }

// Number of "=" at the end of a well-formed text; nothing for anything else. OpenSSL alone
// would accept some malformed texts (blanks around it) and counts padding as zero bytes.
std::optional<std::size_t> CheckedPadding(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=')
    ++padding;
  for (std::size_t i = 0; i < text.size() - padding; ++i)
    if (!IsBase64Char(text[i])) return std::nullopt;
  return padding;
}

}  // namespace

std::string Base64Encode(std::string_view bytes) {
  std::string text;
  AppendBase64(text, bytes);
  return text;
}

void AppendBase64(std::string& text, std::string_view bytes) {
  text.reserve(text.size() + 4 * ((bytes.size() + 2) / 3));
  unsigned char encoded[4 * kChunkGroups + 1];  // OpenSSL adds a NUL
  for (std::size_t at = 0; at < bytes.size(); at += 3 * kChunkGroups) {
    std::string_view chunk = bytes.substr(at, 3 * kChunkGroups);
    int written = EVP_EncodeBlock(encoded, reinterpret_cast<const unsigned char*>(chunk.data()),
                                  static_cast<int>(chunk.size()));
    text.append(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(written));
  }
}

std::string Base64Decode(std::string_view text) {
  std::optional<std::string> bytes = TryBase64Decode(text);
  if (!bytes) throw std::invalid_argument("Base64 inválido");
  return std::move(*bytes);
}

std::optional<std::string> TryBase64Decode(std::string_view text) {
  std::optional<std::size_t> padding = CheckedPadding(text);
  if (!padding) return std::nullopt;
  std::string bytes;
  bytes.reserve(3 * (text.size() / 4));
  unsigned char decoded[3 * kChunkGroups];
  for (std::size_t at = 0; at < text.size(); at += 4 * kChunkGroups) {
    std::string_view chunk = text.substr(at, 4 * kChunkGroups);
    int got = EVP_DecodeBlock(decoded, reinterpret_cast<const unsigned char*>(chunk.data()),
                              static_cast<int>(chunk.size()));
    if (got < 0) return std::nullopt;
    bytes.append(reinterpret_cast<const char*>(decoded), static_cast<std::size_t>(got));
  }
  // OpenSSL decodes the "=" of the last group as zero bytes.
  if (bytes.size() < *padding) return std::nullopt;
  bytes.resize(bytes.size() - *padding);
  return bytes;
}

std::string FileToBase64(const std::string& path) {
  // stdio reports a read error (a folder, an I/O fault) that an ifstream would take as end.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                        &std::fclose);
  if (!file) throw std::runtime_error("Não foi possível abrir o arquivo " + path);
  std::string bytes;
  char chunk[64 * 1024];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) bytes.append(chunk, got);
  if (std::ferror(file.get())) throw std::runtime_error("Não foi possível ler o arquivo " + path);
  return Base64Encode(bytes);
}

}  // namespace velkor
