#pragma once
// Opening a downloaded package of one of the suite's executables in the download folder.

#include <string>

#include "common/trace.h"

namespace velkor {

enum class PacoteAberto {
  Instalar,    // the download folder holds an executable newer than the installed one
  Descartado,  // nothing newer than what is installed: nothing left to install
  Falhou,      // not opened (logged); an earlier download is kept
};

// Extracts FPacote ("Zemor.zip", in the download folder) there. An earlier download of the
// executable FExecutavel ("Zemor.exe", or its name without ".exe") is set aside as
// "Zemorold.exe" meanwhile and kept when it is newer than the extracted one. The newest of
// them stays only when it is newer than the installed executable. A package that is not a
// ZIP, breaks the extraction limits, lacks the executable, or holds one whose version
// cannot be read fails.
[[nodiscard]] PacoteAberto AbrePacote(const std::string& FPacote, const std::string& FExecutavel,
                                      const Trace& trace);

}  // namespace velkor
