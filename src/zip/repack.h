#pragma once
// One entry of an archive alone in a new archive, its compressed data copied as it is.

#include <string>

namespace velkor {

// What ReempacotaEntrada found and did.
enum class Reempacotamento {
  Feito,      // the new archive holds the entry alone
  JaSozinha,  // the archive holds only that entry, deflated, under that very name: nothing
              // was written, the archive serves as it is
  Ausente,    // the archive has no such entry
};

// The entry `nome` (found in any case) of `arquivo` alone in the archive `novo`, deflated.
// The entry is read through once first (libzip checks its CRC, so a damaged archive is
// refused), then its compressed data is copied as it is (a second deflate of a large
// database would double the work) into a new archive written durably over `novo`
// (common/durable_file.h). A damaged or unreadable archive and a failure to write throw
// std::runtime_error.
Reempacotamento ReempacotaEntrada(const std::string& arquivo, const std::string& nome,
                                  const std::string& novo);

}  // namespace velkor
