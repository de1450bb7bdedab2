#pragma once
// The help texts of `config show`, `config set` and `certificate import`, as the command
// line prints them.

#include <string>

namespace velkor {

std::string ConfigHelp();
std::string ConfigShowHelp();
std::string ConfigSetHelp();
std::string CertificateHelp();
std::string CertificateImportHelp();

}  // namespace velkor
