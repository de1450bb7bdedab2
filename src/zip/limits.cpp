#include "zip/limits.h"

#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "common/config_ini.h"

namespace velkor {
namespace fs = std::filesystem;
namespace {

// The limits' defaults are generous: a database backup can be many gigabytes, and real
// backups and executables compress far less than 200:1 (deflate reaches about 1032:1).
constexpr std::uint64_t kZipTamanhoMaximoPadrao = std::uint64_t(256) << 30;
constexpr std::uint64_t kZipEntradasMaximoPadrao = 10000;
constexpr std::uint64_t kZipRazaoMaximaPadrao = 200;
// Entries up to this size are not judged by their ratio: they cannot fill a disk, and a
// small text of repeated characters compresses beyond any limit.
constexpr std::uint64_t kTamanhoSemRazao = std::uint64_t(1) << 20;
// Room the destination's file system keeps beside the declared total (the databases grow).
constexpr std::uint64_t kMargemLivre = std::uint64_t(64) << 20;

std::string Refused(const std::string& reason) { return "ExtraiZip: arquivo recusado, " + reason; }

std::string Setting(const char* key) { return " " + OndeParametroIni("INSTALACAO", key); }

// Free bytes for this user where the folder is, or on the nearest folder above it that exists.
std::uint64_t FreeSpace(fs::path folder) {
  struct statvfs info {};
  while (::statvfs(folder.c_str(), &info) != 0) {
    if (errno != ENOENT || !folder.has_relative_path())
      throw std::runtime_error("ExtraiZip: " + folder.string() + ": " + std::strerror(errno));
    folder = folder.parent_path();
  }
  return std::uint64_t(info.f_bavail) * info.f_frsize;
}

}  // namespace

LimitesZip LimitesConfigurados() {
  return {ParametroIniLimite("INSTALACAO", "ZipTamanhoMaximo", kZipTamanhoMaximoPadrao),
          ParametroIniLimite("INSTALACAO", "ZipEntradasMaximo", kZipEntradasMaximoPadrao),
          ParametroIniLimite("INSTALACAO", "ZipRazaoMaxima", kZipRazaoMaximaPadrao)};
}

std::string LimiteExcedido(const std::vector<EntradaDeclarada>& entries, const fs::path& root,
                           const LimitesZip& limites) {
  if (entries.size() > limites.entradas)
    return Refused(std::to_string(entries.size()) + " entradas passam do limite de " +
                   std::to_string(limites.entradas) + Setting("ZipEntradasMaximo"));
  std::uint64_t total = 0;
  for (const auto& entry : entries) {
    bool overTheRatio =
        entry.compressedSize == 0 || entry.size / entry.compressedSize > limites.razao;
    if (entry.size > kTamanhoSemRazao && overTheRatio)
      return Refused("a entrada \"" + entry.name + "\" declara " + std::to_string(entry.size) +
                     " bytes de " + std::to_string(entry.compressedSize) +
                     " compactados, razão acima do limite de " + std::to_string(limites.razao) +
                     Setting("ZipRazaoMaxima"));
    if (entry.size > limites.tamanho - total)
      return Refused("o conteúdo descompactado passa do limite de " +
                     std::to_string(limites.tamanho) + " bytes" + Setting("ZipTamanhoMaximo"));
    total += entry.size;
  }
  std::uint64_t livre = FreeSpace(root);
  if (livre < kMargemLivre || total > livre - kMargemLivre)
    return Refused(std::to_string(total) + " bytes descompactados e a margem de " +
                   std::to_string(kMargemLivre) + " bytes não cabem nos " + std::to_string(livre) +
                   " bytes livres em " + root.string());
  return {};
}

}  // namespace velkor
