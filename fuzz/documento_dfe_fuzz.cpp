// A distributed document's XML (after the selector byte of its kind) read into the
// manifest row's fields.

#include "documento_fuzz.h"
#include "fuzz_support.h"

using namespace velkor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  fuzz::LeDocumentoComo(data[0], fuzz::Texto(data + 1, size - 1));
  return 0;
}
