/*
 * Tests the Base64 helpers, the byte-wise cipher pair CriptografaByte and DescriptografaByte, and
 * Decrypt of stored passwords. Base64 and AES results are checked against the system base64 and
 * openssl tools, run through RunShell on files in a TempDir, so both tools must be on the path.
 * StoredPassword builds the stored text with openssl, and Decrypt must read the plain text back
 * from it. Decrypt is called once with an explicit key text, and once reading the key text from
 * the installation's Config.ini.
 */
#include "common/cipher.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "common/base64.h"
#include "common/utf8.h"
#include "support/temp_dir.h"

namespace velkor {
namespace {

using testing::ReadFileBytes;
using testing::RunShell;
using testing::TempDir;
using testing::WriteFileBytes;

// Writes two lower-case hexadecimal digits per byte, high nibble first; for example, byte 0xA5
// gives "a5". The unsigned char loop variable keeps bytes above 127 in the range 0 to 255, so both
// indexes stay within the 16 digits. It is used to pass the 32-byte AES key to openssl -K as 64
// digits.
std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char b : bytes) {
    hex.push_back(digits[b >> 4]);
    hex.push_back(digits[b & 15]);
  }
  return hex;
}

// Returns all 256 byte values in order, so the encoder sees NUL and every byte above 127.
std::string AllByteValues() {
  std::string bytes;
  for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<char>(b));
  return bytes;
}

// ---- Base64 -------------------------------------------------------------------------------

TEST(Base64, FileToBase64MatchesTheBase64Tool) {
  TempDir dir;
  // 3 * 16 * 1024 * 2 + 1 is 98305 bytes, one more than a multiple of 3, so the last group also
  // ends in "==".
  std::string chunkBoundary(3 * 16 * 1024 * 2 + 1, '\0');  // crosses the encoder's chunks
  // The pattern changes along the buffer, so a chunk written twice or out of order would not match
  // the tool's output.
  for (std::size_t i = 0; i < chunkBoundary.size(); ++i)
    chunkBoundary[i] = static_cast<char>((i * 7919) >> 3);
  // The empty input encodes to nothing, one byte ends in "==" and two bytes end in "=".
  const std::string contents[] = {AllByteValues(), "", "a", "ab", chunkBoundary};
  for (const std::string& content : contents) {
    WriteFileBytes(dir / "in.bin", content);
    // -w0 turns off line wrapping, so the tool's output can be compared byte for byte with
    // FileToBase64.
    ASSERT_EQ(RunShell("base64 -w0 '" + (dir / "in.bin") + "' > '" + (dir / "out.txt") + "'"), 0);
    std::string encoded = FileToBase64(dir / "in.bin");
    EXPECT_EQ(encoded, ReadFileBytes(dir / "out.txt")) << content.size() << " bytes";
    // Decoding the same result checks the other direction on identical data.
    EXPECT_EQ(Base64Decode(encoded), content) << content.size() << " bytes";
  }
}

TEST(Base64, FileToBase64ThrowsWhenTheFileCannotBeRead) {
  TempDir dir;
  EXPECT_THROW(FileToBase64(dir / "missing.bin"), std::runtime_error);
  // A directory throws just as a missing file does; neither gives an empty result.
  EXPECT_THROW(FileToBase64(dir.Path()), std::runtime_error);  // a folder
}

TEST(Base64, DecodeHonoursPadding) {
  struct Case {
    const char* text;
    std::string bytes;
  };
  // "AA==" checks that a decoded NUL is kept inside the std::string, and "//79" checks the '/'
  // character of the standard alphabet.
  const Case cases[] = {
      {"", ""}, {"QQ==", "A"}, {"QUI=", "AB"}, {"QUJD", "ABC"}, {"AA==", std::string(1, '\0')},
      {"//79", "\xff\xfe\xfd"},
  };
  for (const Case& c : cases) EXPECT_EQ(Base64Decode(c.text), c.bytes) << c.text;
}

TEST(Base64, DecodeRefusesWhatIsNotBase64) {
  // These cover a wrong count or place of padding, spaces inside or around the text, a trailing
  // newline, characters outside the alphabet such as '@', '-' and '_', and non-ASCII bytes.
  for (const char* text : {"QQ=", "Q===", "====", "QQ=A", "QU I", " QUI=", "QUI=\n", "QUJ@",
                           "QUJD-_==", "\xc3\xa7\xc3\xa3"})
    EXPECT_THROW(Base64Decode(text), std::invalid_argument) << text;
}

// ---- CriptografaByte / DescriptografaByte ---------------------------------------------------

TEST(CipherByte, KnownValues) {
  struct Case {
    const char* key;
    const char* text;
    const char* hex;
  };
  // With an empty key nothing is XORed, so the output is just the hex of each character.
  const Case cases[] = {
      {"", "AB", "4142"},
      {"", "", ""},
      {"k", "A", "2a"},          // 0x41 ^ 0x6b
      {"ab", "AAA", "202320"},   // the key cycles: a, b, a
      {"", "é€", "e9ac"},        // low byte of each character
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CriptografaByte(c.key, c.text), c.hex) << c.text;
  }
  EXPECT_EQ(DescriptografaByte("", "4142"), "AB");
  EXPECT_EQ(DescriptografaByte("ab", "202320"), "AAA");
  EXPECT_EQ(DescriptografaByte("", "4A4b"), "JK") << "upper-case digits are hexadecimal too";
}

// A 40-character text against a 10-character key wraps the key four times; the 'k' run meets key
// 'k' at positions 0, 10, 20 and 30, which gives zero bytes that must come back.
TEST(CipherByte, RoundTripWithATenCharacterKey) {
  const std::string key = "k3y9webx0z";
  const std::string texts[] = {"Atualização às 22:05, não é?", "ÿÀÇ{\"json\":[1,2]}\t\r\n",
                               std::string(1, '\0') + "x", std::string(40, 'k'), ""};
  for (const std::string& text : texts)
    EXPECT_EQ(DescriptografaByte(key, CriptografaByte(key, text)), text) << text;
}

TEST(CipherByte, DescriptografaByteToleratesBadInput) {
  EXPECT_EQ(DescriptografaByte("", "41424"), "AB") << "an odd last character is ignored";
  EXPECT_EQ(DescriptografaByte("", "zz41"), " A") << "a pair that is not hex counts as 32";
  EXPECT_EQ(DescriptografaByte("a", "zz"), "A") << "32 ^ 'a' is 'A'";
}

// ---- Decrypt of stored passwords ------------------------------------------------------------

// Builds a stored password as the desktop programs do: the UTF-16LE text, of which the first
// "number of characters" bytes are enciphered (by the real openssl tool) in whole blocks.
std::string StoredPassword(const TempDir& dir, const std::string& plain,
                           const std::string& keyText) {
  std::string utf16 = Utf8ToUtf16Le(plain);
  // Halving the UTF-16LE byte count gives the character count; for example, 20 characters give 40
  // bytes, so the count is 20.
  std::size_t enciphered = utf16.size() / 2;
  // Rounding down to a multiple of the 16-byte AES block makes 20 become 16, because -nopad
  // accepts only whole blocks.
  enciphered -= enciphered % 16;
  // The key is the UTF-16LE form of the text, cut or zero-filled to 32 bytes; a 32-character key
  // text keeps only its first 16 characters, and "CHAVE" gives 10 bytes followed by 22 zeros.
  std::string key = Utf8ToUtf16Le(keyText).substr(0, 32);
  key.resize(32, '\0');
  WriteFileBytes(dir / "plain.bin", utf16.substr(0, enciphered));
  int status = RunShell("openssl enc -aes-256-cbc -nopad -K " + Hex(key) +
                        " -iv 00000000000000000000000000000000 -in '" + (dir / "plain.bin") +
                        "' -out '" + (dir / "cipher.bin") + "'");
  EXPECT_EQ(status, 0);
  // The ciphertext is followed by the untouched rest of the UTF-16LE bytes, and the result is
  // Base64 encoded.
  return Base64Encode(ReadFileBytes(dir / "cipher.bin") + utf16.substr(enciphered));
}

TEST(Decrypt, ReadsPasswordsEncipheredWithAes256Cbc) {
  TempDir dir;
  const std::string keyText = "ABCDEFGHIJ0123456789KLMNOP@@QRST";
  struct Case {
    const char* why;
    std::string plain;
  };
  // The cases encipher 32, 64, 40 and 10 UTF-16LE bytes, of which 16, 32, 16 and 0 bytes are
  // enciphered.
  const Case cases[] = {
      {"16 characters: one block", "Senha@Forte#2024"},
      {"32 characters with accents", "Ação & Coração, você não é só 1?"},
      {"20 characters: the partial last block stays as it is", "senha de vinte chars"},
      {"under 16 characters: nothing is enciphered", "curta"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Decrypt(StoredPassword(dir, c.plain, keyText), keyText), c.plain) << c.why;
}

TEST(Decrypt, ShortKeyTextIsZeroFilled) {
  TempDir dir;
  const std::string plain = "0123456789abcdef0123456789abcdef";
  EXPECT_EQ(Decrypt(StoredPassword(dir, plain, "CHAVE"), "CHAVE"), plain);
  // The same stored text read with another key must not give the plain text back.
  EXPECT_NE(Decrypt(StoredPassword(dir, plain, "CHAVE"), "OUTRA"), plain);
}

TEST(Decrypt, TakesTheKeyTextFromTheInstallationSettings) {
  testing::TempInstallation install;
  const std::string keyText = "ZYXWVUTSRQPONMLK9876543210@@ABCD";
  install.WriteConfigIni("[INSTALACAO]\r\nCifraChave=" + keyText + "\r\n");
  TempDir dir;
  const std::string plain = "Senha@Forte#2024";
  // With no key argument, Decrypt takes CifraChave from the [INSTALACAO] section.
  EXPECT_EQ(Decrypt(StoredPassword(dir, plain, keyText)), plain);
}

TEST(Decrypt, InvalidStoredTextGivesEmptyText) {
  for (const char* stored : {"", "not base64!", "QQ=", "\xff\xfe"})
    EXPECT_EQ(Decrypt(stored, "CHAVE"), "") << stored;
  // "QQBC" decodes to the bytes 41 00 42; 41 00 is "A" in UTF-16LE, and 42 is left without a pair.
  // Three bytes are below one block, so nothing is deciphered.
  EXPECT_EQ(Decrypt("QQBC", "CHAVE"), "A") << "an odd last byte is dropped";
}

}  // namespace
}  // namespace velkor
