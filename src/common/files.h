#pragma once
// File and path helpers.

#include <cstdint>
#include <string>

namespace velkor {

// Deletes the folder and everything below it; failures on single entries are ignored.
// Links are removed themselves, never followed (also when the folder given is a link).
void DeleteDir(const std::string& folder);

// Size in bytes, -1 when the file cannot be queried.
std::int64_t TamanhoArquivo(const std::string& path);

// Trims, then removes the first occurrence of each of / ? " * : | in that order.
std::string CorrectFileName(const std::string& text);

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
