#pragma once
// Version numbers of executable files: the VS_FIXEDFILEINFO of a Windows (PE) file, or the
// ".note.velkor.version" note of an ELF file (four 16-bit numbers), which this executable
// carries from its build.

#include <string>
#include <string_view>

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

// Compares two versions: below zero when a is older, zero when equal, above zero when newer.
// Dotted versions go part by part, each part the number of its digits, a missing part 0
// ("1.2" equals "1.2.0.0", 1.2.10.7 is older than 1.3.0.0). When either has no dot (plain
// digits, as registrations and the web API may hold), both are the numbers formed by all
// their digits (1.2.10.7 is 12107); an empty or digitless text is 0. No size limit.
int ComparaVersoes(std::string_view a, std::string_view b);

// The executable of the managed list in a folder. The list names the programs as the suite
// ships them ("Zemor.exe"); a program installed without the extension is found by its name
// without ".exe". The path as given when neither exists.
std::string CaminhoDoExecutavel(const std::string& FPasta, const std::string& FArquivo);

}  // namespace velkor
