#pragma once
// The small reversible text cipher exchanged with the maker's web API, and the decryption
// of the passwords the suite's desktop programs store.

#include <string>

namespace velkor {

// Each character's low byte, XOR the key's byte at the same position (cycled), as two
// lower-case hexadecimal digits.
std::string CriptografaByte(const std::string& key, const std::string& text);
std::string DescriptografaByte(const std::string& key, const std::string& text);

// Decrypts a stored password with the cipher key text of the installation settings
// (section INSTALACAO, key CifraChave).
std::string Decrypt(const std::string& stored);
// The same with an explicit key text.
std::string Decrypt(const std::string& stored, const std::string& keyText);

}  // namespace velkor
