#pragma once
// A backup archive restored without an FBK file: each FBK entry (DADOS.FBK, XML.FBK, in any
// case) is read from the archive straight into gbak -c. An archive whose first entry is
// itself a .zip (the form of older archives) is unpacked once into the caller's folder and
// read from there; that file goes with this object.

#include <memory>
#include <string>
#include <vector>

#include "backup/gbak.h"

namespace velkor {

class ArquivoEmFluxo;

class BackupEmFluxo {
 public:
  // `pasta`: a folder of the caller's, with a trailing '/'. An archive that cannot be read
  // throws std::runtime_error with the reason.
  BackupEmFluxo(const std::string& archive, const std::string& pasta);
  ~BackupEmFluxo();
  BackupEmFluxo(const BackupEmFluxo&) = delete;
  BackupEmFluxo& operator=(const BackupEmFluxo&) = delete;

  // The inner archive's name when the first entry is one (empty otherwise).
  const std::string& Interno() const { return nomeInterno_; }
  // The FBK entries the archive holds, under their names in it, DADOS.FBK first.
  const std::vector<std::string>& Fbks() const { return fbks_; }
  // The entry restored by gbak into the new database file `banco`. Refused, as a failed
  // run, when the archive declares more than the limits (zip/limits.h) or than the free
  // space of the database's folder.
  ResultadoGbak Restaura(const std::string& gbak, const std::string& fbk, const std::string& banco,
                         const CredenciaisGbak& credenciais) const;

 private:
  std::string nomeInterno_;
  std::string interno_;  // the inner archive unpacked, when there is one
  std::unique_ptr<ArquivoEmFluxo> arquivo_;
  std::vector<std::string> fbks_;
};

}  // namespace velkor
