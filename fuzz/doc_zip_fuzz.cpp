// A docZip's content: after the selector byte of the document's kind, the bytes as the
// gzip inside the Base64 (and as the Base64 text itself), each decoded document then read
// into the row's fields. AbreDocZip answers false with the reason; nothing may throw.

#include <string>

#include "common/base64.h"
#include "documento_fuzz.h"
#include "fiscal/distribuicao/doc_zip.h"
#include "fuzz_support.h"

using namespace velkor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string bytes = fuzz::Texto(data + 1, size - 1);
  std::string xml, erro;
  if (AbreDocZip(Base64Encode(bytes), xml, erro, 1024 * 1024)) fuzz::LeDocumentoComo(data[0], xml);
  if (AbreDocZip(bytes, xml, erro, 1024 * 1024)) fuzz::LeDocumentoComo(data[0], xml);
  return 0;
}
