#pragma once

#include <string>

namespace velkor {

// The script of schema/<name> ("dados.sql", "xml.sql", "one.sql", "demo.sql") as built
// into the executable, or nullptr when there is none.
const char* SchemaScript(const std::string& name);

}  // namespace velkor
