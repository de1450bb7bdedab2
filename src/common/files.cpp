/*
 * Reads, checks and deletes files through open descriptors, so that a link or a file swapped in
 * between cannot redirect the work, and shapes file names and paths. LeArquivoComum by path opens
 * with AbreSemSeguirLink and hands the descriptor to the descriptor overload, which checks it with
 * ConfereArquivoComum, rewinds it and reads it with LeAteOFim. AbreArquivoComum stops after the
 * checks and leaves the reading, such as LeNaPosicao, to the caller. DeleteDir walks a tree
 * through DeleteFolderContents and DeleteEntry, which call each other once per subfolder. Read
 * failures throw a message built from errno, while refusals come back as text.
 */
#include "common/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "common/dir_stream.h"
#include "common/unique_fd.h"
#include "common/utf8.h"

namespace velkor {
namespace {

// O_NOFOLLOW makes the open fail on a link, and O_DIRECTORY makes it fail on anything but a
// folder, so an entry swapped after its fstatat is skipped instead of followed.
constexpr int kOpenFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// errno is read here, so this must run before any other call that could change it.
std::string FalhaDeLeitura(const char* acao, const std::string& path) {
  return std::string("Não foi possível ") + acao + " o arquivo " + path + ": " +
         std::strerror(errno);
}

// Reads to the end, or until more than maxBytes came (the file grew after the check).
void LeAteOFim(int fd, const std::string& path, std::uint64_t maxBytes, std::string& bytes) {
  // Each call uses a 64 KiB buffer on the stack.
  char chunk[64 * 1024];
  // The condition lets at most one chunk pass maxBytes, which is enough to show that the file
  // grew. With maxBytes 100 and 200 bytes now in the file, one read appends 200, the size 200 ends
  // the loop, and the caller refuses.
  while (bytes.size() <= maxBytes) {
    ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw std::runtime_error(FalhaDeLeitura("ler", path));
    if (got == 0) return;
    bytes.append(chunk, static_cast<std::size_t>(got));
  }
}

// limitName is appended as given, so any leading space or punctuation comes from the caller.
std::string TamanhoDemais(std::uint64_t tamanho, std::uint64_t maxBytes,
                          const std::string& limitName) {
  return "tem " + std::to_string(tamanho) + " bytes, mais que o máximo de " +
         std::to_string(maxBytes) + " bytes" + limitName;
}

// Opens for reading, never through a link as the last component: false with the reason for
// a link. Non-blocking: opening a FIFO does not wait for a writer (the checks refuse it).
bool AbreSemSeguirLink(const std::string& path, UniqueFd& fd, std::string& recusa) {
  fd.reset(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  // ELOOP is how O_NOFOLLOW reports a link as the last component.
  if (!fd && errno == ELOOP) {
    recusa = "é um link simbólico";
    return false;
  }
  // Any other open failure, such as a missing file or a denied permission, throws instead of
  // returning a refusal.
  if (!fd) throw std::runtime_error(FalhaDeLeitura("abrir", path));
  return true;
}

bool IsDotEntry(std::string_view name) { return name == "." || name == ".."; }

// Works on descriptors and never follows a link, so a link inside the tree (or one put
// there while we delete) is removed itself and nothing outside the tree is touched.
void DeleteFolderContents(UniqueFd folderFd);

void DeleteEntry(int parentFd, const char* name) {
  struct stat info {};
  // AT_SYMLINK_NOFOLLOW reports a link as a link, so it takes the non-folder branch and only the
  // link is unlinked. An entry that cannot be queried is skipped.
  if (fstatat(parentFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (!S_ISDIR(info.st_mode)) {
    unlinkat(parentFd, name, 0);
    return;
  }
  // If the folder was replaced by a link after the fstatat, O_NOFOLLOW fails the open and the
  // entry is left alone.
  UniqueFd childFd(openat(parentFd, name, kOpenFolderFlags));
  if (!childFd) return;
  DeleteFolderContents(std::move(childFd));
  // This runs only after the contents are gone, and it fails quietly if anything is left inside.
  unlinkat(parentFd, name, AT_REMOVEDIR);
}

void DeleteFolderContents(UniqueFd folderFd) {
  DirStream folder(std::move(folderFd));
  if (!folder) return;
  while (dirent* entry = folder.Next())
    if (!IsDotEntry(entry->d_name)) DeleteEntry(folder.fd(), entry->d_name);
}

// "/a/b//" gives "/a/b", but a lone "/" stays, so DeleteDir can still recognise the root.
std::string WithoutTrailingSeparators(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::size_t FileNameStart(const std::string& path) {
  std::size_t separator = path.rfind('/');
  return separator == std::string::npos ? 0 : separator + 1;
}

// Position of the extension's dot in the path, or npos; a dot in a folder name is no
// extension.
std::size_t ExtensionStart(const std::string& path) {
  // For "/a.b/c" the dot at 2 comes before the name start at 5, so npos. For "/a/c.txt" the result
  // is 4.
  std::size_t dot = path.rfind('.');
  return dot == std::string::npos || dot < FileNameStart(path) ? std::string::npos : dot;
}

// What a Linux filesystem takes as one name, in bytes.
constexpr std::size_t kMaiorNomeDeArquivo = 255;

bool IsControlByte(char c) {
  // C0 controls and DEL count. Bytes of 0x80 and above are kept, so UTF-8 text survives.
  auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F;
}

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// At most `limit` bytes, never half a UTF-8 character.
std::string CutAtCharacterBoundary(std::string text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t end = limit;
  while (end > 0 && IsContinuationByte(text[end])) --end;
  text.resize(end);
  return text;
}

}  // namespace

bool Existe(const std::string& caminho) {
  struct stat info {};
  // lstat, so a link counts even when its target is missing.
  return ::lstat(caminho.c_str(), &info) == 0;
}

void DeleteDir(const std::string& folder) {
  std::string path = WithoutTrailingSeparators(folder);
  // The empty path and the root are never deleted.
  if (path.empty() || path == "/") return;
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return;
  // For a link, even one to a folder, only the link goes and its target stays.
  if (S_ISLNK(info.st_mode)) {
    unlink(path.c_str());
    return;
  }
  if (!S_ISDIR(info.st_mode)) return;
  // O_NOFOLLOW keeps a folder replaced by a link after the lstat from being opened.
  UniqueFd folderFd(open(path.c_str(), kOpenFolderFlags));
  if (!folderFd) return;
  DeleteFolderContents(std::move(folderFd));
  rmdir(path.c_str());
}

std::int64_t TamanhoArquivo(const std::string& path) {
  struct stat info {};
  // stat follows links, unlike Existe, so this is the size of the target.
  if (stat(path.c_str(), &info) != 0) return -1;
  return static_cast<std::int64_t>(info.st_size);
}

std::string CorrectFileName(const std::string& text) {
  std::string result = Trim(text);
  std::erase_if(
      result, [](char c) { return std::string_view("/?\"*:|").find(c) != std::string_view::npos; });
  return result;
}

std::string NomeSeguroParaCaminho(const std::string& text) {
  std::string name = text;
  // Separators are replaced before CorrectFileName runs, so they become "-" instead of vanishing.
  std::replace_if(
      name.begin(), name.end(), [](char c) { return c == '/' || c == '\\'; }, '-');
  std::erase_if(name, IsControlByte);
  // The cut comes last, so the 255-byte limit applies to the final text.
  name = CutAtCharacterBoundary(CorrectFileName(name), kMaiorNomeDeArquivo);
  // Empty, "." and ".." would name the parent itself or the folder above it.
  return name.find_first_not_of('.') == std::string::npos ? "_" : name;
}

std::string ExtractFileNameOnly(const std::string& path) {
  // "dir/report.tar.gz" gives the name "report.tar.gz" and the extension ".gz", so the result is
  // "report.tar".
  std::string name = path.substr(FileNameStart(path));
  std::size_t dot = ExtensionStart(name);
  if (dot == std::string::npos) return name;
  std::string extension = name.substr(dot);
  return name.erase(name.find(extension), extension.size());
}

std::string NameOnly(const std::string& path) {
  std::size_t dot = ExtensionStart(path);
  return dot == std::string::npos ? path : path.substr(0, dot);
}

bool ConfereArquivoComum(int fd, const std::string& path, std::uint64_t maxBytes,
                         const std::string& limitName, std::uint64_t& tamanho,
                         std::string& recusa) {
  struct stat info {};
  // fstat on the descriptor, so the checks describe the very file that is open.
  if (::fstat(fd, &info) != 0) throw std::runtime_error(FalhaDeLeitura("consultar", path));
  if (!S_ISREG(info.st_mode)) {
    recusa = "não é um arquivo comum";
    return false;
  }
  tamanho = static_cast<std::uint64_t>(info.st_size);
  if (tamanho > maxBytes) {
    recusa = TamanhoDemais(tamanho, maxBytes, limitName);
    return false;
  }
  return true;
}

bool LeArquivoComum(int fd, const std::string& path, std::uint64_t maxBytes,
                    const std::string& limitName, std::string& bytes, std::string& recusa) {
  bytes.clear();
  std::uint64_t tamanho = 0;
  if (!ConfereArquivoComum(fd, path, maxBytes, limitName, tamanho, recusa)) return false;
  // The rewind lets a descriptor that was already read be read from its start. Only regular files
  // reach this point, so the seek can work.
  if (::lseek(fd, 0, SEEK_SET) < 0) throw std::runtime_error(FalhaDeLeitura("ler", path));
  // The size from fstat is only a hint here; LeAteOFim still guards against growth.
  bytes.reserve(static_cast<std::size_t>(tamanho));
  LeAteOFim(fd, path, maxBytes, bytes);
  // The file grew past maxBytes between the fstat and the end of the read.
  if (bytes.size() > maxBytes) {
    recusa = TamanhoDemais(bytes.size(), maxBytes, limitName);
    bytes.clear();
    return false;
  }
  return true;
}

bool LeArquivoComum(const std::string& path, std::uint64_t maxBytes, const std::string& limitName,
                    std::string& bytes, std::string& recusa, struct stat* status) {
  bytes.clear();
  UniqueFd fd;
  if (!AbreSemSeguirLink(path, fd, recusa)) return false;
  // The status comes from the same descriptor that is read next.
  if (status && ::fstat(fd.get(), status) != 0)
    throw std::runtime_error(FalhaDeLeitura("consultar", path));
  return LeArquivoComum(fd.get(), path, maxBytes, limitName, bytes, recusa);
}

bool AbreArquivoComum(const std::string& path, std::uint64_t maxBytes,
                      const std::string& limitName, UniqueFd& fd, std::uint64_t& tamanho,
                      std::string& recusa) {
  if (!AbreSemSeguirLink(path, fd, recusa)) return false;
  if (ConfereArquivoComum(fd.get(), path, maxBytes, limitName, tamanho, recusa)) return true;
  // On a refusal the descriptor is closed, so the caller never holds an unchecked file.
  fd.reset();
  return false;
}

std::size_t LeNaPosicao(int fd, const std::string& path, std::uint64_t offset, char* destino,
                        std::size_t n) {
  std::size_t lidos = 0;
  while (lidos < n) {
    // pread leaves the descriptor's file offset as it was.
    const ssize_t got = ::pread(fd, destino + lidos, n - lidos, static_cast<off_t>(offset + lidos));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw std::runtime_error(FalhaDeLeitura("ler", path));
    if (got == 0) break;
    lidos += static_cast<std::size_t>(got);
  }
  return lidos;
}

std::vector<std::string> NomesNaPasta(int folderFd) {
  std::vector<std::string> nomes;
  // DirStream takes ownership of the copy and closes it, which leaves folderFd open for the
  // caller.
  UniqueFd copia(::fcntl(folderFd, F_DUPFD_CLOEXEC, 0));
  if (!copia) throw std::runtime_error(std::string("dup: ") + std::strerror(errno));
  DirStream leitor(std::move(copia));
  if (!leitor) throw std::runtime_error(std::string("fdopendir: ") + std::strerror(errno));
  while (dirent* entrada = leitor.Next()) nomes.emplace_back(entrada->d_name);
  // The order is plain byte-wise std::string order.
  std::sort(nomes.begin(), nomes.end());
  return nomes;
}

void GiveToOwnerOf(int fd, const std::string& model) {
  // Only root may give a file to another owner, so other processes return at once.
  if (::geteuid() != 0) return;
  struct stat owner {};
  // stat follows a link given as model and takes the owner of its target.
  if (::stat(model.c_str(), &owner) != 0) return;
  static_cast<void>(::fchown(fd, owner.st_uid, owner.st_gid));  // best effort, as said
}

}  // namespace velkor
