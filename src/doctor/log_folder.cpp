/*
 * Sums the sizes of the regular files directly inside the executable's Log/ folder, with no
 * subfolders, and warns past kTamanhoLogAviso (1 << 30 bytes).
 */
#include "doctor/log_folder.h"

#include <filesystem>

#include "common/folders.h"
#include "doctor/measures.h"

namespace velkor {

namespace fs = std::filesystem;

Check CheckLogFolder() {
  const std::string folder = PastaExec() + "Log/";
  std::uint64_t bytes = 0;
  std::size_t files = 0;
  std::error_code ec;
  // A folder that cannot be opened ends the iteration at once through ec, so it reports 0 files
  // rather than throwing.
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
    if (!entry.is_regular_file(ec)) continue;
    bytes += entry.file_size(ec);
    ++files;
  }
  Check check = Ok("Log folder", folder + ": " + std::to_string(files) +
                                     (files == 1 ? " file, " : " files, ") + SizeText(bytes));
  if (bytes > kTamanhoLogAviso)
    check.Worsen(CheckStatus::Warn,
                 "the cleanup keeps eight days; find what writes so much (the largest files, the "
                 "repeated lines) before the disk fills");
  return check;
}

}  // namespace velkor
