#pragma once
// A secret read for a command: typed at the terminal without echo, or piped on standard
// input, never taken from the command line where other users' `ps` would see it.

#include <iosfwd>
#include <optional>
#include <string>

namespace velkor {

// When standard input is a terminal, asks with `prompt` on `err` and reads one line with
// the echo off; otherwise reads `in` to its end. One final line break (LF or CR LF) is
// dropped. nullopt when nothing could be read (input closed at once).
std::optional<std::string> ReadSecret(const std::string& prompt, std::istream& in,
                                      std::ostream& err);

}  // namespace velkor
