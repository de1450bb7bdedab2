#pragma once
// `config show`: every setting the host reads, by service, with where it lives, its value
// (secrets as ***) and its default. It reads only: no lock, no row written.

#include <iosfwd>

namespace velkor {

// Prints the list (or, with `json`, an object for scripts). Exit status: 0 shown, 1 the
// main database did not open (its settings are then shown as not read).
int ComandoConfigShow(bool json, std::ostream& out, std::ostream& err);

}  // namespace velkor
