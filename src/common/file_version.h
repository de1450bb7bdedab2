#pragma once
// Version numbers of executable files: the VS_FIXEDFILEINFO of a Windows (PE) file, or the
// ".note.velkor.version" note of an ELF file (four 16-bit numbers), which this executable
// carries from its build.

#include <string>

namespace velkor {

// "major.minor.release.build", empty when the file has no version (or cannot be read).
std::string VersaoArquivo(const std::string& path);

// As VersaoArquivo, empty when the file does not exist; digitsOnly keeps only the digits
// (1.4.2.17 gives 14217).
std::string VersaoExe(const std::string& path, bool digitsOnly);

// Version of the running executable, digits only.
std::string VersaoEmExecucao();

// Version of the running executable with dots ("1.0.0.1"), for --version.
std::string VersaoEmExecucaoComPontos();

}  // namespace velkor
