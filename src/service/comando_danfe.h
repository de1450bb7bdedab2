#pragma once
// `danfe FILE|FOLDER... [--out FOLDER]`: a support person's check of a printout, or a month
// of documents printed at once, without the monthly closing.

#include <ostream>
#include <string>
#include <vector>

namespace velkor {

// Prints the NF-e or NFC-e of each XML file given, and of each `*.xml` file (any case, not
// below, by name) of each folder given, to a PDF beside it, or into `pastaSaida` under the
// XML's name when it is given. Two arguments, the second a `.pdf` and the first a file,
// name one XML and its PDF. The settings are the installation's, read once; the defaults when
// there is none or its database cannot be read (said on `err`). One line per PDF on `out`,
// one per document not printed on `err` with the reason, and beyond one document a summary
// and, on long runs, progress. Exit status 0 all printed, 1 any not.
int ComandoDanfe(const std::vector<std::string>& entradas, const std::string& pastaSaida,
                 std::ostream& out, std::ostream& err);

}  // namespace velkor
