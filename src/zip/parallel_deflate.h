#pragma once
// Deflate of a stream on every core. The stream is cut into blocks; each block is
// compressed on its own with the previous 32 KiB of the stream as its dictionary and ended
// with a sync flush, so the blocks join into one raw deflate stream (what a ZIP entry
// holds) of nearly the ratio of one compressor, as parallel gzip tools do. The CRC-32 of
// each block is combined in order.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

namespace velkor {

struct DeflateResumo {
  std::uint32_t crc = 0;  // CRC-32 of what was read
  std::uint64_t lidos = 0, gravados = 0;
};

// Reads `entrada` to its end and hands the deflated stream, in order, to `grava` (which
// throws to stop it; the exception comes back out). A read error throws
// std::system_error. `nivel` is zlib's level; `tarefas` the compressing threads (0: one
// per core).
DeflateResumo DeflateParalelo(int entrada, const std::function<void(std::string_view)>& grava,
                              int nivel, unsigned tarefas = 0);

}  // namespace velkor
