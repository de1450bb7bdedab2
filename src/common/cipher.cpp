#include "common/cipher.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <array>
#include <memory>
#include <stdexcept>
#include <utility>
#include <string_view>

#include "common/base64.h"
#include "common/config_ini.h"
#include "common/utf8.h"

namespace velkor {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";
// What a pair that is not hexadecimal stands for.
constexpr unsigned kNotHexByte = 32;

constexpr std::size_t kAesKeyBytes = 32;
constexpr std::size_t kAesBlockBytes = 16;

unsigned LowByte(char32_t c) { return static_cast<unsigned>(c) & 0xFFu; }

// The key's low byte for position i of the text; 0 (no change) for an empty key.
unsigned KeyByteAt(const std::u32string& key, std::size_t i) {
  return key.empty() ? 0u : LowByte(key[i % key.size()]);
}

int HexValue(char32_t c) {
  if (c >= U'0' && c <= U'9') return static_cast<int>(c - U'0');
  if (c >= U'a' && c <= U'f') return static_cast<int>(c - U'a' + 10);
  if (c >= U'A' && c <= U'F') return static_cast<int>(c - U'A' + 10);
  return -1;
}

unsigned HexPairValue(char32_t high, char32_t low) {
  int h = HexValue(high), l = HexValue(low);
  if (h < 0 || l < 0) return kNotHexByte;
  return static_cast<unsigned>(h * 16 + l);
}

// The key text's first 16 UTF-16 characters as 32 bytes, zero-filled when shorter.
std::array<unsigned char, kAesKeyBytes> AesKeyFromText(const std::string& keyText) {
  std::array<unsigned char, kAesKeyBytes> key{};
  std::string utf16 = Utf8ToUtf16Le(keyText);
  for (std::size_t i = 0; i < key.size() && i < utf16.size(); ++i)
    key[i] = static_cast<unsigned char>(utf16[i]);
  OPENSSL_cleanse(utf16.data(), utf16.size());
  return key;
}

// AES-256-CBC, zero IV, no padding, over the whole blocks at the start of the buffer.
// The bytes after the last whole block stay as they are.
bool DecryptWholeBlocksInPlace(unsigned char* data, std::size_t length,
                               const std::array<unsigned char, kAesKeyBytes>& key) {
  std::size_t wholeBlocks = length - length % kAesBlockBytes;
  if (wholeBlocks == 0) return true;
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                     &EVP_CIPHER_CTX_free);
  const unsigned char iv[kAesBlockBytes] = {};
  int written = 0;
  return ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key.data(), iv) == 1 &&
         EVP_CIPHER_CTX_set_padding(ctx.get(), 0) == 1 &&
         EVP_DecryptUpdate(ctx.get(), data, &written, data, static_cast<int>(wholeBlocks)) == 1;
}

}  // namespace

std::string CriptografaByte(const std::string& key, const std::string& text) {
  std::u32string keyChars = Utf8Decode(key);
  std::u32string chars = Utf8Decode(text);
  std::string hex;
  hex.reserve(2 * chars.size());
  for (std::size_t i = 0; i < chars.size(); ++i) {
    unsigned byte = LowByte(chars[i]) ^ KeyByteAt(keyChars, i);
    hex.push_back(kHexDigits[byte >> 4]);
    hex.push_back(kHexDigits[byte & 0xFu]);
  }
  return hex;
}

std::string DescriptografaByte(const std::string& key, const std::string& text) {
  std::u32string keyChars = Utf8Decode(key);
  std::u32string chars = Utf8Decode(text);
  std::u32string plain;
  for (std::size_t pair = 0; 2 * pair + 1 < chars.size(); ++pair) {
    unsigned byte = HexPairValue(chars[2 * pair], chars[2 * pair + 1]) ^ KeyByteAt(keyChars, pair);
    plain.push_back(static_cast<char32_t>(byte));
  }
  return Utf8Encode(plain);
}

std::string Decrypt(const std::string& stored) {
  return Decrypt(stored, ParametroIni("INSTALACAO", "CifraChave", "", false));
}

std::string Decrypt(const std::string& stored, const std::string& keyText) {
  std::optional<std::string> decoded = TryBase64Decode(Utf8ToWindows1252(stored));
  if (!decoded) return {};  // not a stored password: nothing to give back
  std::string bytes = std::move(*decoded);
  // The bytes are a UTF-16 text; only its first "number of characters" bytes were
  // enciphered, as the desktop programs do.
  bytes.resize(bytes.size() - bytes.size() % 2);
  std::size_t characters = bytes.size() / 2;

  auto key = AesKeyFromText(keyText);
  bool ok = DecryptWholeBlocksInPlace(reinterpret_cast<unsigned char*>(bytes.data()),
                                      characters, key);
  OPENSSL_cleanse(key.data(), key.size());
  if (!ok) return {};
  return Utf16LeToUtf8(bytes);
}

}  // namespace velkor
