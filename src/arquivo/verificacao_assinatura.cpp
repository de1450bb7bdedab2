/*
 * Collects the public keys trusted for updates and checks a downloaded file against its ".sig"
 * file. Keys come first from the keys folder beside the executable folder, then from the
 * Config.ini list. Each key file and the folder must pass the same owner and permission test.
 * ArquivoAssinado gathers the keys anew on each call. It refuses before reading anything when no
 * key is trusted. It then checks the signature's file name and key, and last compares the SHA-256
 * of the file read through one descriptor.
 */
#include "arquivo/verificacao_assinatura.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "common/config_ini.h"
#include "common/files.h"
#include "common/folders.h"
#include "common/text.h"
#include "common/unique_fd.h"
#include "common/utf8.h"

namespace velkor {
namespace {

// A key file larger than 64 KiB is refused when read.
constexpr std::uint64_t kChaveTamanhoMaximo = 64 * 1024;

// The owner besides root whose files may hold trusted keys: the owner of the running
// executable.
uid_t DonoDoExecutavel() {
  struct stat info {};
  // When the running executable cannot be stat'ed, only root's files are trusted.
  return ::stat("/proc/self/exe", &info) == 0 ? info.st_uid : 0;
}

// Why a key file or the keys folder cannot be trusted; empty when it can.
std::string Desconfianca(const struct stat& info) {
  if (info.st_uid != 0 && info.st_uid != DonoDoExecutavel())
    return "dono " + std::to_string(info.st_uid) + " não é root nem o dono do executável";
  // Any write bit for group or others refuses the file, whatever its owner.
  if (info.st_mode & (S_IWGRP | S_IWOTH)) return "gravável pelo grupo ou por outros";
  return "";
}

bool NomeDeChave(const std::string& nome) {
  const std::string maiusculo = UpperCase(nome);
  // The length test needs more than the extension, so a file named just ".pub" is skipped; "a.PEM"
  // matches.
  for (const char* extensao : {".PUB", ".PEM"})
    if (maiusculo.size() > 4 && maiusculo.compare(maiusculo.size() - 4, 4, extensao) == 0)
      return true;
  return false;
}

// One key file: read through one descriptor, checked, parsed. Appended to chaves when trusted.
// nome is the path the log shows.
void LeChave(const std::string& caminho, const std::string& nome, std::vector<ChavePublica>& chaves,
             const Trace& trace) {
  std::string pem, recusa;
  struct stat info {};
  bool lida = false;
  try {
    // Read errors thrown as exceptions become a refusal, so one bad file does not stop the other
    // keys from loading.
    lida = LeArquivoComum(caminho, kChaveTamanhoMaximo, "", pem, recusa, &info);
  } catch (const std::runtime_error& erro) {
    recusa = erro.what();
  }
  // The trust test uses the stat filled by the same read, so the file judged is the file whose
  // bytes were read.
  if (lida) recusa = Desconfianca(info);
  ChavePublica chave;
  if (recusa.empty() && ChavePublica::DoPem(pem, chave, recusa)) {
    chaves.push_back(chave);
    return;
  }
  trace.Note("Chave de atualização ignorada = " + nome + " (" + recusa + ")");
}

void LeChavesDaPasta(std::vector<ChavePublica>& chaves, const Trace& trace) {
  const std::string caminho = PastaDeChaves();
  // The trailing '/' is dropped so that O_NOFOLLOW applies to the folder itself: a link there
  // fails with ELOOP, and a non-folder fails with ENOTDIR.
  const std::string semBarra = caminho.substr(0, caminho.size() - 1);
  UniqueFd pasta(::open(semBarra.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!pasta) {
    // A missing keys folder is normal and not logged.
    if (errno != ENOENT)
      trace.Note("Pasta de chaves ignorada = " + caminho + " (" +
                 (errno == ELOOP || errno == ENOTDIR ? "não é uma pasta" : std::strerror(errno)) +
                 ")");
    return;
  }
  struct stat info {};
  // Unlike the other failures here, which only skip the folder, this one throws.
  if (::fstat(pasta.get(), &info) != 0)
    throw std::runtime_error("fstat " + caminho + ": " + std::strerror(errno));
  if (const std::string recusa = Desconfianca(info); !recusa.empty()) {
    trace.Note("Pasta de chaves ignorada = " + caminho + " (" + recusa + ")");
    return;
  }
  for (const std::string& nome : NomesNaPasta(pasta.get())) {
    if (!NomeDeChave(nome)) continue;
    // Read beneath the folder's descriptor: the folder checked is the folder read.
    LeChave("/proc/self/fd/" + std::to_string(pasta.get()) + "/" + nome, caminho + nome, chaves,
            trace);
  }
}

}  // namespace

std::string PastaDeChaves() {
  // For an executable folder "/opt/velkor/bin/", this gives "/opt/velkor/keys/", with the trailing
  // '/' kept.
  return std::filesystem::path(PastaExec() + "../keys/").lexically_normal().string();
}

std::string CaminhoDaAssinatura(const std::string& caminho) { return caminho + ".sig"; }

std::vector<ChavePublica> ChavesDeAtualizacao(const Trace& trace) {
  std::vector<ChavePublica> chaves;
  LeChavesDaPasta(chaves, trace);
  const std::string lista = ParametroIni("INSTALACAO", "ChavesAtualizacao", "", false);
  // Entries are trimmed and empty ones skipped: "a.pem; ;b.pem" yields two paths. These are read
  // by path, not beneath a checked folder.
  for (const std::string& item : SplitStringAux(";", lista, 0)) {
    const std::string caminho = Trim(item);
    if (!caminho.empty()) LeChave(caminho, caminho, chaves, trace);
  }
  // The log names both places where keys are looked for.
  if (chaves.empty())
    trace.Note("Nenhuma chave de atualização confiável em " + PastaDeChaves() + " nem " +
               OndeParametroIni("INSTALACAO", "ChavesAtualizacao") + ", atualização recusada");
  return chaves;
}

bool ArquivoAssinado(const std::string& caminho, AssinaturaArquivo& assinatura,
                     const Trace& trace) {
  const std::vector<ChavePublica> chaves = ChavesDeAtualizacao(trace);
  // With no key the signature is not even read.
  if (chaves.empty()) return false;
  const std::string arquivoSig = CaminhoDaAssinatura(caminho);
  struct stat info {};
  // lstat only tests presence; the read below applies the size limit.
  if (::lstat(arquivoSig.c_str(), &info) != 0) {
    trace.Note("Assinatura ausente = " + arquivoSig);
    return false;
  }
  std::string texto, recusa;
  if (!LeArquivoComum(arquivoSig, kAssinaturaTamanhoMaximo, "", texto, recusa) ||
      !LeAssinatura(texto, assinatura, recusa)) {
    trace.Note("Assinatura inválida = " + arquivoSig + " (" + recusa + ")");
    return false;
  }
  const std::string nome = std::filesystem::path(caminho).filename().string();
  // The name signed must match the file's name in any case: "Zemor.zip" matches "ZEMOR.ZIP".
  if (!SameTextIgnoringCase(assinatura.arquivo, nome)) {
    trace.Note("Assinatura de outro arquivo = " + assinatura.arquivo + ", esperado " + nome);
    return false;
  }
  if (!std::any_of(chaves.begin(), chaves.end(),
                   [&](const ChavePublica& chave) { return chave.Confere(assinatura); })) {
    trace.Note("Assinatura não confere com nenhuma chave confiável = " + arquivoSig);
    return false;
  }
  // Opened without following a link; the type check and the hash use this same descriptor, so the
  // file checked is the file hashed.
  UniqueFd arquivo(::open(caminho.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!arquivo || ::fstat(arquivo.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    trace.Note("Arquivo assinado não lido = " + caminho);
    return false;
  }
  if (Sha256DoDescritor(arquivo.get(), caminho) != assinatura.sha256) {
    trace.Note("Conteúdo do arquivo difere do assinado = " + caminho);
    return false;
  }
  trace.Note("Assinatura conferida = " + assinatura.arquivo + " " + assinatura.versao);
  return true;
}

}  // namespace velkor
