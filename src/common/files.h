#pragma once
// File and path helpers.

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/unique_fd.h"

namespace velkor {

// Deletes the folder and everything below it; failures on single entries are ignored.
// Links are removed themselves, never followed (also when the folder given is a link).
void DeleteDir(const std::string& folder);

// The names of every entry of the folder open at folderFd ("." and ".." included), sorted.
// Reads through a copy of the descriptor, which stays open and free for the caller's own
// openat and unlinkat calls. Failures throw.
std::vector<std::string> NomesNaPasta(int folderFd);

// Something (a file, a folder, a link, whether or not it points anywhere) is at the path.
bool Existe(const std::string& caminho);

// Size in bytes, -1 when the file cannot be queried.
std::int64_t TamanhoArquivo(const std::string& path);

// Reads a file that stored data names, without trusting the name: a link as the last
// component, anything but a regular file (a device, a FIFO, a folder) and a file over
// maxBytes are refused, and the checks and the reading use one open descriptor, so the
// file cannot be swapped in between. True with the bytes; false with the reason (the size
// refusal ends with limitName). Another open or read failure throws. info, when given,
// receives the descriptor's status (owner and mode of the very file read).
[[nodiscard]] bool LeArquivoComum(const std::string& path, std::uint64_t maxBytes,
                                  const std::string& limitName, std::string& bytes,
                                  std::string& recusa, struct stat* info = nullptr);
// The same for a file already opened (read-only, O_NONBLOCK when it may be a FIFO; OpenBeneath
// gives such a descriptor): read from its start; path only names it in the texts.
[[nodiscard]] bool LeArquivoComum(int fd, const std::string& path, std::uint64_t maxBytes,
                                  const std::string& limitName, std::string& bytes,
                                  std::string& recusa);
// The checks of LeArquivoComum without the reading: true with the size when the descriptor
// is a regular file of at most maxBytes; false with the reason otherwise.
[[nodiscard]] bool ConfereArquivoComum(int fd, const std::string& path, std::uint64_t maxBytes,
                                       const std::string& limitName, std::uint64_t& tamanho,
                                       std::string& recusa);
// Opens such a file as LeArquivoComum does, with its checks, and leaves the reading to the
// caller (a file sent piece by piece): true with the descriptor and the size; false with
// the reason. Another open failure throws.
[[nodiscard]] bool AbreArquivoComum(const std::string& path, std::uint64_t maxBytes,
                                    const std::string& limitName, UniqueFd& fd,
                                    std::uint64_t& tamanho, std::string& recusa);
// Reads up to n bytes at offset, short reads retried: fewer only at the end of the file. A
// read failure throws.
std::size_t LeNaPosicao(int fd, const std::string& path, std::uint64_t offset, char* destino,
                        std::size_t n);

// Trims, then removes every / ? " * : | of the text.
std::string CorrectFileName(const std::string& text);

// A text read from the database (a company's name, a file name of a schedule row) made one
// safe folder or file name that cannot leave its parent: "/" and "\" become "-", control
// characters go, then CorrectFileName; a name left empty or made only of dots becomes "_",
// and one longer than 255 bytes is cut at a character's boundary.
std::string NomeSeguroParaCaminho(const std::string& text);

// File name without folder and without its extension.
std::string ExtractFileNameOnly(const std::string& path);

// The path without its extension (the folder stays).
std::string NameOnly(const std::string& path);

// A file or folder that this process, run as root (a `tick` or `init` by hand), has made
// among the installation's files passes to the owner and group of model (its folder, or
// the file it replaces), so that the host, run as the installation's owner, can use it
// later. Does nothing for a process that is not root; a failure leaves it as it is.
void GiveToOwnerOf(int fd, const std::string& model);

}  // namespace velkor
