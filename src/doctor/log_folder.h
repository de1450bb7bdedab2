#pragma once
// The log folder's size: the log cleanup keeps eight days of this executable's logs, so a
// folder past kTamanhoLogAviso means something writes far more than it should.

#include <cstdint>

#include "doctor/check.h"

namespace velkor {

inline constexpr std::uint64_t kTamanhoLogAviso = std::uint64_t(1) << 30;

Check CheckLogFolder();

}  // namespace velkor
