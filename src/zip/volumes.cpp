/*
 * Maps volume numbers to the names of a split archive and back: .z01 to .z99 for the numbered
 * parts and .zip for the last. ContaVolumes probes the file system for consecutive parts from .z01
 * and stops at the first gap or at 99.
 */
#include "zip/volumes.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "common/files.h"
#include "common/utf8.h"

namespace velkor {
namespace fs = std::filesystem;
namespace {

constexpr int kUltimoVolume = 99;

}  // namespace

std::string NomeDoVolume(const std::string& semExtensao, int parte) {
  char extensao[16];
  // %02d pads the number to two digits: part 7 gives ".z07".
  std::snprintf(extensao, sizeof extensao, ".z%02d", parte);
  return semExtensao + extensao;
}

int ParteDoNome(const std::string& path) {
  const std::string extensao = LowerCase(fs::path(path).extension().string());
  if (extensao == ".zip") return 0;
  if (extensao.size() != 4 || extensao[1] != 'z' ||
      !std::isdigit(static_cast<unsigned char>(extensao[2])) ||
      !std::isdigit(static_cast<unsigned char>(extensao[3])))
    return -1;
  // The two digits are read as a number. ".z00" gives 0 and is refused as no volume.
  const int parte = (extensao[2] - '0') * 10 + (extensao[3] - '0');
  return parte >= 1 ? parte : -1;
}

int ContaVolumes(const std::string& path) {
  const std::string semExtensao = NameOnly(path);
  int total = 0;
  while (total < kUltimoVolume && Existe(NomeDoVolume(semExtensao, total + 1))) ++total;
  return total;
}

std::vector<std::string> VolumesDoArquivo(const std::string& arquivo) {
  std::vector<std::string> volumes;
  // A name that does not end in .zip skips the search for numbered parts.
  if (EndsWith(LowerCase(arquivo), ".zip"))
    for (int parte = 1, total = ContaVolumes(arquivo); parte <= total; ++parte)
      volumes.push_back(NomeDoVolume(NameOnly(arquivo), parte));
  volumes.push_back(arquivo);
  return volumes;
}

}  // namespace velkor
