#pragma once
// A small real program for the tests that install, close or start the suite's
// executables: an ELF file carrying the version note that the host reads, built with the
// system's C compiler.
//
//   program --version   prints "VelkorServiceRDW <version>" (as the host does)
//   program -2          writes its arguments to "installer-called.txt" in its folder
//   program stubborn    ignores SIGTERM and waits
//   program             waits until it is ended

#include <string>

namespace velkor::testing {

// Builds the program at `path` (its folder is created) with the version "a.b.c.d";
// `printedVersion` is what --version prints (the carried version when empty). With a
// `marker` path, every run first creates that file (proof that the program was run).
void BuildTestProgram(const std::string& path, const std::string& version,
                      const std::string& printedVersion = "", const std::string& marker = "");

}  // namespace velkor::testing
