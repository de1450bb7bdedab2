#include "zip/create.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "common/durable_file.h"
#include "common/log.h"
#include "zip/handle.h"
#include "zip/writer.h"

namespace velkor {
namespace fs = std::filesystem;
namespace {

// The regular files directly in the folder, by name, so that archives of the same folder
// list their entries alike. Links and subfolders are left out.
std::vector<std::string> NomesDosArquivosDaPasta(const std::string& folder) {
  std::vector<std::string> nomes;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.symlink_status().type() == fs::file_type::regular)
      nomes.push_back(entry.path().filename().string());
  std::sort(nomes.begin(), nomes.end());
  return nomes;
}

// Adds one file, read from disk only when the archive is written (GravaZip), so no file is
// ever held whole in memory. libzip switches to Zip64 by itself for what passes 4 GiB.
void AdicionaArquivo(zip_t* zip, const std::string& path, const std::string& nome) {
  zip_source_t* source = zip_source_file(zip, path.c_str(), 0, -1);
  if (source == nullptr)
    throw std::runtime_error("Não foi possível ler " + path + " para o ZIP: " + ErroDoZip(zip));
  const zip_int64_t index = zip_file_add(zip, nome.c_str(), source, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    zip_source_free(source);
    throw std::runtime_error("Não foi possível incluir " + path + " no ZIP: " + ErroDoZip(zip));
  }
  if (zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE,
                               kNivelDeflate) != 0)
    throw std::runtime_error("Compressão recusada para " + path + ": " + ErroDoZip(zip));
}

// Writes every file into the archive on the open file fd. Failures throw.
void EscreveZip(const std::string& folder, const std::vector<std::string>& nomes, int fd,
                const std::string& archive) {
  ZipHandle zip = NovoZipNoArquivo(fd, "Não foi possível criar o ZIP " + archive + ": ");
  const std::string pasta = (fs::path(folder) / "").string();
  for (const auto& nome : nomes) AdicionaArquivo(zip.get(), pasta + nome, nome);
  GravaZip(zip, "Não foi possível gravar o ZIP " + archive + ": ");
}

// The archive written whole under a name of its own and given its name only when complete,
// never over a file that appeared meanwhile. False with a log line when it is not made.
bool GravaZipNovo(const std::string& folder, const std::vector<std::string>& nomes,
                  const std::string& archive) {
  DurableFile arquivo(archive, {.mode = kModoDeNovoZip});
  EscreveZip(folder, nomes, arquivo.fd(), archive);
  if (arquivo.CommitNew()) return true;
  AdicionaLog("-Não foi possível dar o nome " + archive + " ao ZIP: " + std::strerror(EEXIST) +
              ";");
  return false;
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
  const std::vector<std::string> nomes = NomesDosArquivosDaPasta(folder);
  // libzip writes no file for an archive without entries.
  if (nomes.empty()) {
    AdicionaLog("-Pasta " + folder + " sem arquivos para o ZIP;");
    return false;
  }
  // This call's result says whether the archive was made: a failure is its log line.
  try {
    return GravaZipNovo(folder, nomes, archive);
  } catch (const std::runtime_error& e) {
    AdicionaLog("-" + std::string(e.what()) + ";");
    return false;
  }
}

}  // namespace velkor
