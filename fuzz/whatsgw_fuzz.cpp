// The WhatsApp gateway's answer body: its text member "result", anything else raising
// std::runtime_error.

#include <stdexcept>

#include "fuzz_support.h"
#include "messaging/whatsgw.h"

using namespace velkor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    static_cast<void>(ResultadoDoGateway(fuzz::Texto(data, size)));
  } catch (const std::runtime_error&) {
  }
  return 0;
}
