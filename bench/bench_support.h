#pragma once
// What more than one benchmark needs around its measures: a file read whole, and a stop with
// the failed step named, since a benchmark whose setup failed measures nothing.

#include <string>

namespace velkor::bench {

// The file's bytes; empty when it cannot be read.
std::string Le(const std::string& caminho);

// Stops the program with status 1, naming the step on stderr, unless `ok`.
void Require(bool ok, const char* what);

}  // namespace velkor::bench
