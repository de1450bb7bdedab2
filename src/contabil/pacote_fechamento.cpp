/*
 * Makes and inspects the closing's group folders and ZIP files. File-system errors come back
 * through error_code instead of exceptions. It also checks whether a key from the database may
 * name a file.
 */
#include "contabil/pacote_fechamento.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "common/folders.h"
#include "common/log.h"

namespace velkor {
namespace fs = std::filesystem;
namespace {

bool SoDigitos(const std::string& texto) {
  return std::all_of(texto.begin(), texto.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string PastaDoFechamento(const std::string& FAnoMes) {
  return PastaExec() + "Temp/" + FAnoMes + "/";
}

bool PacoteFechamento::CriaPasta(const std::string& FGrupo) const {
  std::error_code erro;
  // create_directories reports no error for a folder that already exists; is_directory catches a
  // path that exists as a plain file.
  fs::create_directories(Pasta(FGrupo), erro);
  if (erro || !fs::is_directory(Pasta(FGrupo), erro)) {
    AdicionaLog("-Não foi possível criar a pasta " + Pasta(FGrupo) + ";");
    return false;
  }
  return true;
}

bool PacoteFechamento::ExistePasta(const std::string& FGrupo) const {
  std::error_code erro;
  return fs::is_directory(Pasta(FGrupo), erro);
}

bool PacoteFechamento::ExisteZip(const std::string& FGrupo) const {
  std::error_code erro;
  return fs::is_regular_file(Zip(FGrupo), erro);
}

void PacoteFechamento::DescartaTemporarios(const std::string& FGrupo) const {
  std::error_code erro;
  std::vector<fs::path> restos;
  // Leftovers are gathered first and removed after the loop, since removing entries while
  // iterating a directory leaves the iteration unspecified.
  for (const auto& entrada : fs::directory_iterator(Pasta(FGrupo), erro)) {
    const std::string extensao = entrada.path().extension().string();
    if (extensao != ".xml" && extensao != ".pdf" && entrada.is_regular_file(erro))
      restos.push_back(entrada.path());
  }
  for (const fs::path& resto : restos)
    if (fs::remove(resto, erro))
      AdicionaLog("-Arquivo temporário descartado: " + resto.filename().string() + ";");
}

bool ChaveNomeiaArquivo(const std::string& FChave) {
  // A 43-character key passes only as "ID" followed by 41 digits; lengths 44 and 52 must be all
  // digits.
  if (FChave.size() == 44 || FChave.size() == 52) return SoDigitos(FChave);
  return FChave.size() == 43 && FChave.compare(0, 2, "ID") == 0 && SoDigitos(FChave.substr(2));
}

}  // namespace velkor
