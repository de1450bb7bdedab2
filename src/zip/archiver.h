#pragma once
// The external archiver: Info-ZIP zip run as a child program (absolute path, arguments one
// by one). It makes what libzip does not: split archives (volumes "name.z01", "name.z02",
// ... and the final "name.zip") and additions to an existing archive.

#include <cstdint>
#include <string>

namespace velkor {

// Packs every regular file directly in `folder` into split volumes of `volumeKiB` KiB:
// the final volume `arquivoSemExtensao` + ".zip", the others beside it with ".z01" ...
// Entries carry bare names; `removeEntrada` deletes the packed files (zip -m). True when
// zip ended with status 0 and the final volume exists; false with a log line otherwise.
[[nodiscard]] bool CompactaEmVolumes(const std::string& zip, const std::string& arquivoSemExtensao,
                                     const std::string& folder, std::uint64_t volumeKiB,
                                     bool removeEntrada);

// How an addition to an archive ended: the archive is there; zip ran but left no archive
// (or failed); zip could not be started at all.
enum class TResultadoZip { Gerado, NaoGerado, NaoIniciado };

// Adds the files of `folder` (recursively, stored under bare names) to the archive
// `arquivoSemExtensao` + ".zip", creating it when missing; an entry of the same name is
// replaced, never repeated. Logs what went wrong.
[[nodiscard]] TResultadoZip AdicionaPastaAoZip(const std::string& zip,
                                               const std::string& arquivoSemExtensao,
                                               const std::string& folder);
// The same, true exactly when the archive is there.
[[nodiscard]] bool AdicionaAoZip(const std::string& zip, const std::string& arquivoSemExtensao,
                                 const std::string& folder);

}  // namespace velkor
