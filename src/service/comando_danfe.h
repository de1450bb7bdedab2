#pragma once
// `danfe XML [PDF]`: a support person's check of a printout without the monthly closing.

#include <ostream>
#include <string>

namespace velkor {

// Prints the NF-e or NFC-e of `xml` to `pdf` (empty: beside the XML with ".pdf") with the
// installation's printout settings, or the defaults when its database cannot be read (said
// on `err`). Exit status 0 printed, 1 not.
int ComandoDanfe(const std::string& xml, const std::string& pdf, std::ostream& out,
                 std::ostream& err);

}  // namespace velkor
