#include "zip/archiver.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "common/log.h"
#include "common/run_program.h"

namespace velkor {
namespace fs = std::filesystem;
namespace {

// Absolute paths of the regular files directly in the folder, sorted: zip gets them one by
// one, so neither a shell nor zip's own wildcard matching reads the names.
std::vector<std::string> CaminhosDosArquivosDaPasta(const std::string& folder) {
  std::vector<std::string> paths;
  for (const auto& entry : fs::directory_iterator(fs::absolute(folder)))
    if (entry.symlink_status().type() == fs::file_type::regular)
      paths.push_back(entry.path().string());
  std::sort(paths.begin(), paths.end());
  return paths;
}

// Runs zip in the folder: -q no messages on standard output, -nw no wildcard matching of
// the names given. Gerado when it ended with status 0 and the final volume is there.
TResultadoZip ExecutaZip(const std::string& zip, const std::string& folder,
                         std::vector<std::string> argumentos, const std::string& final) {
  ProgramCall call;
  call.program = zip;
  call.arguments = {"-q", "-nw"};
  call.arguments.insert(call.arguments.end(), argumentos.begin(), argumentos.end());
  call.workingFolder = folder;
  call.captureStderr = true;
  ProgramOutcome outcome = RunProgram(call);
  if (!outcome.Succeeded()) {
    std::string erro = outcome.StderrTail();
    AdicionaLog("-Compactador " + zip + " falhou (" + outcome.Describe() + ")" +
                (erro.empty() ? "" : ": " + erro) + ";");
    return outcome.started ? TResultadoZip::NaoGerado : TResultadoZip::NaoIniciado;
  }
  std::error_code ec;
  if (!fs::is_regular_file(final, ec)) {
    AdicionaLog("-Compactador " + zip + " não gerou o arquivo " + final + ";");
    return TResultadoZip::NaoGerado;
  }
  return TResultadoZip::Gerado;
}

}  // namespace

bool CompactaEmVolumes(const std::string& zip, const std::string& arquivoSemExtensao,
                       const std::string& folder, std::uint64_t volumeKiB, bool removeEntrada) {
  const std::string final = fs::absolute(arquivoSemExtensao + ".zip").string();
  std::vector<std::string> entrada = CaminhosDosArquivosDaPasta(folder);
  if (entrada.empty()) {
    AdicionaLog("-Pasta " + folder + " sem arquivos para compactar;");
    return false;
  }
  // -j bare names; -s the volume size (zip writes .z01, .z02, ... and the final .zip);
  // -m deletes each input once the archive is complete.
  std::vector<std::string> argumentos = {"-j", "-s", std::to_string(volumeKiB) + "k"};
  if (removeEntrada) argumentos.push_back("-m");
  argumentos.push_back(final);
  argumentos.insert(argumentos.end(), entrada.begin(), entrada.end());
  return ExecutaZip(zip, folder, argumentos, final) == TResultadoZip::Gerado;
}

TResultadoZip AdicionaPastaAoZip(const std::string& zip, const std::string& arquivoSemExtensao,
                                 const std::string& folder) {
  const std::string final = fs::absolute(arquivoSemExtensao + ".zip").string();
  // -r into the subfolders, -j bare names; zip adds to (or updates in) an existing archive.
  return ExecutaZip(zip, folder, {"-r", "-j", final, fs::absolute(folder).string()}, final);
}

bool AdicionaAoZip(const std::string& zip, const std::string& arquivoSemExtensao,
                   const std::string& folder) {
  return AdicionaPastaAoZip(zip, arquivoSemExtensao, folder) == TResultadoZip::Gerado;
}

}  // namespace velkor
