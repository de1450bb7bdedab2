#pragma once
// What `backup verify` proved, kept for `doctor` in <exec-dir>/BackupVerify.json: per archive
// (its absolute path) the last verdict, when it was given, and the archive's size and
// modification time then, so that a later archive written under the same name (the daily
// rotation reuses seven names) is told apart from the one proven. The file is written whole
// (a reader never sees half of it) and keeps the newest kMaximoVerificacoes archives.

#include <cstdint>
#include <string>
#include <vector>

#include "common/clock.h"

namespace velkor {

inline constexpr std::size_t kMaximoVerificacoes = 200;

struct VerificacaoRegistrada {
  std::string arquivo;          // absolute, links resolved
  std::int64_t tamanho = -1;    // bytes when verified; -1 when it could not be read
  std::int64_t modificado = 0;  // its modification time then, seconds since the epoch
  DateTime quando{};
  bool ok = false;
  std::string resumo;  // the command's verdict lines, joined with "; "

  // Whether the archive now at `arquivo` is the one verified (same size and time).
  bool MesmoArquivo(const VerificacaoRegistrada& agora) const {
    return tamanho == agora.tamanho && modificado == agora.modificado;
  }
};

std::string CaminhoRegistroVerificacoes();

// The archive as a record names it: absolute path with links resolved, size and time.
VerificacaoRegistrada IdentificaArquivo(const std::string& archive);

// The verdicts kept, newest first; none when the file is missing or is not a record.
std::vector<VerificacaoRegistrada> VerificacoesRegistradas();

// Keeps the verdict on the archive, replacing an earlier one on the same path. Raises
// std::runtime_error when the file cannot be written.
void RegistraVerificacao(const std::string& archive, bool ok, const std::string& resumo);

}  // namespace velkor
