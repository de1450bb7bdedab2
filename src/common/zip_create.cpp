#include "common/zip_create.h"

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "common/log.h"

namespace velkor {
namespace fs = std::filesystem;
namespace {

// What Info-ZIP uses by default: the usual balance of size and time for database backups.
constexpr zip_uint32_t kNivelDeflate = 6;

// The regular files directly in the folder, by name, so that archives of the same folder
// list their entries alike. Links and subfolders are left out.
std::vector<std::string> ArquivosDaPasta(const std::string& folder) {
  std::vector<std::string> nomes;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.symlink_status().type() == fs::file_type::regular)
      nomes.push_back(entry.path().filename().string());
  std::sort(nomes.begin(), nomes.end());
  return nomes;
}

std::string NomeTemporario(const std::string& archive) {
  std::random_device random;
  char sufixo[17];
  std::snprintf(sufixo, sizeof sufixo, "%08x%08x", random(), random());
  return archive + ".tmp" + sufixo;
}

std::string ErroDoZip(zip_t* za) { return zip_error_strerror(zip_get_error(za)); }

// Adds one file, read from disk only when the archive is written (zip_close), so no file
// is ever held whole in memory. libzip switches to Zip64 by itself for what passes 4 GiB.
bool AdicionaArquivo(zip_t* za, const std::string& path, const std::string& nome) {
  zip_source_t* source = zip_source_file(za, path.c_str(), 0, -1);
  if (source == nullptr) {
    AdicionaLog("-Não foi possível ler " + path + " para o ZIP: " + ErroDoZip(za) + ";");
    return false;
  }
  zip_int64_t index = zip_file_add(za, nome.c_str(), source, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    zip_source_free(source);
    AdicionaLog("-Não foi possível incluir " + path + " no ZIP: " + ErroDoZip(za) + ";");
    return false;
  }
  if (zip_set_file_compression(za, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE,
                               kNivelDeflate) != 0) {
    AdicionaLog("-Compressão recusada para " + path + ": " + ErroDoZip(za) + ";");
    return false;
  }
  return true;
}

// Writes every file into a new archive at `temporario`; false (nothing left there) on a
// failure.
bool EscreveZip(const std::string& folder, const std::vector<std::string>& nomes,
                const std::string& temporario) {
  int erro = 0;
  zip_t* za = zip_open(temporario.c_str(), ZIP_CREATE | ZIP_EXCL, &erro);
  if (za == nullptr) {
    zip_error_t detalhe;
    zip_error_init_with_code(&detalhe, erro);
    AdicionaLog("-Não foi possível criar o ZIP " + temporario + ": " +
                zip_error_strerror(&detalhe) + ";");
    zip_error_fini(&detalhe);
    return false;
  }
  const std::string pasta = (fs::path(folder) / "").string();
  for (const auto& nome : nomes) {
    if (!AdicionaArquivo(za, pasta + nome, nome)) {
      zip_discard(za);
      return false;
    }
  }
  if (zip_close(za) != 0) {
    AdicionaLog("-Não foi possível gravar o ZIP " + temporario + ": " + ErroDoZip(za) + ";");
    zip_discard(za);
    return false;
  }
  return true;
}

// Gives the complete archive its name without replacing a file that appeared meanwhile.
// File systems without that kind of rename (network shares, FAT) get a check and a plain
// rename instead.
bool DaNomeFinal(const std::string& temporario, const std::string& archive) {
  bool ok =
      ::renameat2(AT_FDCWD, temporario.c_str(), AT_FDCWD, archive.c_str(), RENAME_NOREPLACE) == 0;
  if (!ok && (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
    std::error_code ec;
    errno = EEXIST;
    ok = !fs::exists(fs::symlink_status(archive, ec)) &&
         ::rename(temporario.c_str(), archive.c_str()) == 0;
  }
  if (!ok) {
    AdicionaLog("-Não foi possível dar o nome " + archive + " ao ZIP: " + std::strerror(errno) +
                ";");
    ::unlink(temporario.c_str());
  }
  return ok;
}

}  // namespace

bool CriaZipDaPasta(const std::string& folder, const std::string& archive) {
  std::error_code ec;
  if (fs::exists(fs::symlink_status(archive, ec))) {
    AdicionaLog("-Arquivo ZIP " + archive + " já existente;");
    return false;
  }
  if (!fs::is_directory(folder, ec)) {
    AdicionaLog("-Pasta " + folder + " não encontrada para o ZIP;");
    return false;
  }
  const std::vector<std::string> nomes = ArquivosDaPasta(folder);
  // libzip writes no file for an archive without entries.
  if (nomes.empty()) {
    AdicionaLog("-Pasta " + folder + " sem arquivos para o ZIP;");
    return false;
  }
  const std::string temporario = NomeTemporario(archive);
  if (!EscreveZip(folder, nomes, temporario)) {
    ::unlink(temporario.c_str());
    return false;
  }
  return DaNomeFinal(temporario, archive);
}

}  // namespace velkor
