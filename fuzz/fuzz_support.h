#pragma once
// What the fuzz targets share: a private installation folder for the whole run (PastaExec,
// so that logs and Config.ini stay out of the real one), and a scratch folder emptied
// before each input.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/folders.h"

namespace velkor::fuzz {

// <tmp>/velkor-fuzz-XXXXXX/, made PastaExec on first use and removed when the run ends.
inline const std::filesystem::path& PastaDaExecucao() {
  struct Pasta {
    std::filesystem::path caminho;
    Pasta() {
      std::string modelo = (std::filesystem::temp_directory_path() / "velkor-fuzz-XXXXXX").string();
      if (!::mkdtemp(modelo.data())) std::abort();
      caminho = modelo;
      DefinePastaExec(caminho.string() + "/");
    }
    ~Pasta() {
      std::error_code ignorado;
      std::filesystem::remove_all(caminho, ignorado);
    }
  };
  static Pasta pasta;
  return pasta.caminho;
}

// An empty <PastaDaExecucao>/trabalho/ for one input.
inline std::filesystem::path PastaDeTrabalho() {
  const std::filesystem::path trabalho = PastaDaExecucao() / "trabalho";
  std::filesystem::remove_all(trabalho);
  std::filesystem::create_directories(trabalho);
  return trabalho;
}

inline void GravaArquivo(const std::filesystem::path& caminho, const std::string& conteudo) {
  std::ofstream(caminho, std::ios::binary | std::ios::trunc) << conteudo;
}

inline std::string Texto(const std::uint8_t* data, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

}  // namespace velkor::fuzz
