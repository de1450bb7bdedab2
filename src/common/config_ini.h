#pragma once
// Single keys of <PastaExec>Config.ini, with Windows private-profile semantics: section
// and key names are case-insensitive, and the file is never created here.

#include <cstdint>
#include <string>

namespace velkor {

std::string CaminhoConfigIni();

// The key's value; when the key is missing, the default (written under the key first when
// FCriar is set and the file exists). A missing file gives the default and stays missing.
std::string ParametroIni(const std::string& FSecao, const std::string& FParametro,
                         const std::string& FDefault, bool FCriar);

// Where a key is set, as log lines name it: "(Config.ini, INSTALACAO, ZipRazaoMaxima)".
std::string OndeParametroIni(const std::string& FSecao, const std::string& FParametro);

// A limit of whole units above zero (bytes, entries): the key's value, else the default; a
// value that is not such a number gives the default with a log line naming the key.
std::uint64_t ParametroIniLimite(const std::string& FSecao, const std::string& FParametro,
                                 std::uint64_t FDefault);

// Writes the key only when the file already exists.
void GravaParametroIni(const std::string& FSecao, const std::string& FParametro,
                       const std::string& FValor);

// Deletes the key when the file exists.
void ExcluiChaveIni(const std::string& FSecao, const std::string& FParametro);

// Writes a small file of the installation whole: through a temporary file in its folder,
// synced and renamed over it, so that a reader finds the old content or the new one, never
// a part. A file replaced keeps its mode and owner; a new one is 0600 and belongs to the
// installation folder's owner. Raises std::runtime_error when it cannot.
void WriteFileAtomically(const std::string& path, const std::string& content);

// Creates the file with the given content when it does not exist yet (the session's
// first connection writes its defaults this way). Returns true when it created it.
bool CriaConfigIniSeAusente(const std::string& content);

}  // namespace velkor
