#pragma once
// Paths and files of the backup's jobs: folder names, copies that never overwrite, and the
// check that a path a row names lies beneath the folders of its purpose.

#include <string>

#include "common/beneath.h"
#include "common/trace.h"

namespace velkor {

// The path without its trailing '/' ("/" stays).
std::string SemDelim(std::string pasta);

// The folder that holds the file or folder, with a trailing '/'.
std::string PastaPai(const std::string& path);

std::string NomeDoArquivo(const std::string& path);

// Copies the open file durably under the name, never over an existing file, so a copy cut
// short (a full disk) never leaves a file under the final name that a retry would refuse to
// overwrite. The file copied is the one opened (a row's path was judged when it was opened).
// False when the name is taken or the copy fails; the copy's step logs it.
bool CopiaSemSobrescrever(int origem, const std::string& destino);
bool CopiaSemSobrescrever(const std::string& origem, const std::string& destino);

// False with "-Caminho recusado (NAME): reason;" when the path a row named is not beneath
// the folders of its purpose.
bool CaminhoPermitido(const Trace& trace, const Confinement& confinamento, const char* nome,
                      const std::string& path);

}  // namespace velkor
