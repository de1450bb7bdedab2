#pragma once
// The package of a closing on disk: in the month's work folder one folder per group of
// documents, named yyyyMM + the group, and beside it the group's ZIP file of the same name.

#include <string>

namespace velkor {

// The groups, with the text that follows yyyyMM in their names.
inline constexpr const char* kGrupoNFeAutorizadas = " NFe Autorizadas";
inline constexpr const char* kGrupoNFCeAutorizadas = " NFCe Autorizadas";
inline constexpr const char* kGrupoNFCeCanceladas = " NFCe Canceladas";
inline constexpr const char* kGrupoNFCeInutilizadasOperacao =
    " NFCe Inutilizadas (Data da operação)";
inline constexpr const char* kGrupoNFCeInutilizadasEvento = " NFCe Inutilizadas (Data do evento)";

// "Temp/" + yyyyMM + "/" below the executable folder.
std::string PastaDoFechamento(const std::string& FAnoMes);

class PacoteFechamento {
 public:
  PacoteFechamento(std::string FPathTemp, std::string FAnoMes)
      : pathTemp_(std::move(FPathTemp)), anoMes_(std::move(FAnoMes)) {}

  // The group's folder, with trailing separator.
  std::string Pasta(const std::string& FGrupo) const { return Base(FGrupo) + "/"; }
  // The group's ZIP file.
  std::string Zip(const std::string& FGrupo) const { return Base(FGrupo) + ".zip"; }
  // The archive's path without extension, the name the archiver is given.
  std::string Base(const std::string& FGrupo) const { return pathTemp_ + anoMes_ + FGrupo; }

  // Creates the group's folder with its parents; false (logged) when it cannot.
  [[nodiscard]] bool CriaPasta(const std::string& FGrupo) const;
  bool ExistePasta(const std::string& FGrupo) const;
  bool ExisteZip(const std::string& FGrupo) const;
  // Removes from the group's folder every file that is no document of the package (neither
  // .xml nor .pdf): a document is written under a temporary name beside its own and then
  // renamed, and a run stopped in between leaves that name, which the archiver would pack.
  void DescartaTemporarios(const std::string& FGrupo) const;

 private:
  std::string pathTemp_, anoMes_;
};

// Whether a key read from the database may name a file of the package: an access key (44
// digits), an event's archive key (event code, access key and sequence: 52 digits) or a
// voiding's identifier ("ID" and 41 digits). Anything else could leave the folder or
// collide with another document's name.
bool ChaveNomeiaArquivo(const std::string& FChave);

}  // namespace velkor
