/*
 * Overwrites the string's bytes with OPENSSL_cleanse, then clears it.
 */
#include "common/secret.h"

#include <openssl/crypto.h>

namespace velkor {

void WipeSecret(std::string& secret) {
  OPENSSL_cleanse(secret.data(), secret.size());
  secret.clear();
}

}  // namespace velkor
