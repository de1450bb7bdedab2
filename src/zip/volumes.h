#pragma once
// The names of an archive's volumes, as the archiver writes them: "name.z01", "name.z02", ...
// up to "name.z99", then the final "name.zip".

#include <string>
#include <vector>

namespace velkor {

// The name of volume `parte` (1 to 99) of the archive whose path without extension is given.
std::string NomeDoVolume(const std::string& semExtensao, int parte);

// The number of the volume by its name: 0 for ".zip", n for ".z01" to ".z99" (any case),
// -1 for any other name.
int ParteDoNome(const std::string& path);

// The numbered volumes beside the volume at path (its name without extension with ".z01",
// ...), counted up to the first one missing.
int ContaVolumes(const std::string& path);

// The volumes of an archive in their order: "name.z01", "name.z02", ... then "name.zip"; an
// archive whose name does not end in ".zip" (any case) is its only volume.
std::vector<std::string> VolumesDoArquivo(const std::string& arquivo);

}  // namespace velkor
