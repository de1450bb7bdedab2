#pragma once
// The figures of the checklist as a person reads them.

#include <cstdint>
#include <string>

#include "common/clock.h"

namespace velkor {

// "512 bytes", "12.3 KB", "4.5 MB", "1.2 GB" (powers of 1024).
std::string SizeText(std::uint64_t bytes);

// A span of seconds: "45 s", "12 min", "5 h 20 min", "3 d 4 h".
std::string SpanText(std::int64_t seconds);

// "dd/MM/yyyy hh:mm", as the suite shows moments.
std::string MomentText(DateTime moment);

}  // namespace velkor
