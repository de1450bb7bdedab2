#pragma once
// Files written whole and durably. The content goes to a file of its own in the final
// folder, which is synced to disk before it takes the final name with one link or rename,
// and the folder is synced after it: a reader never sees a half-written file, and a crash or
// a power cut leaves the old content or the new one under the name, never an empty or
// partial file.
//
// Where the file system allows it the file being written has no name at all (O_TMPFILE), so
// a writer killed while it writes leaves nothing behind. Elsewhere, and for the instant
// between link and rename when a file is replaced, it is "<name>.tmp" beside the final name,
// locked (flock) by its writer for as long as it lives. A "<name>.tmp" that nobody holds is
// what a killed writer left: the next writer of that name removes it. A writer that finds a
// live one's "<name>.tmp" waits for it to go.
//
// Every name is created, replaced and removed through the folder's descriptor, never through
// a link: a link at the final name is replaced by the file (Commit) or counts as an existing
// file (CommitNew); a link or anything else at "<name>.tmp" is removed, its target untouched.
//
// A failure of the file system throws std::system_error ("Não foi possível gravar PATH: ...");
// the file being written is removed on every path but success.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "common/unique_fd.h"

namespace velkor {

struct DurableFileOptions {
  // Permissions of a new file, less the process's umask (as open(2) gives them) ...
  mode_t mode = 0644;
  // ... or exactly `mode`, whatever the umask.
  bool exactMode = false;
  // The mode and owner of the file it replaces (read through a link at the name); a new file
  // keeps `mode` and, written by root, takes its folder's owner.
  bool keepsReplaced = false;
  // The file is "<name>.tmp" from the start, as on file systems without unnamed files.
  bool namedTemporary = false;
  // Neither the file nor its folder is synced here: the caller syncs a whole batch at once
  // with SyncFileSystemOf (two syncs per file made a job of thousands of small files wait
  // on the disk thousands of times). A reader still never sees half a file, but until that
  // sync a power cut may leave the name missing or empty: for files a job makes again when
  // it did not end, and records as done only after the sync.
  bool deferredSync = false;
};

class DurableFile {
 public:
  // The file `name` of the open folder `folderFd`, which stays open until the commit;
  // `shownPath` names it in the errors.
  DurableFile(int folderFd, std::string name, std::string shownPath,
              const DurableFileOptions& options = {});
  // The file at `path`; its folder is opened here (a link on the folder's path is followed,
  // as for any path; the name itself never is).
  explicit DurableFile(const std::string& path, const DurableFileOptions& options = {});
  ~DurableFile();
  DurableFile(const DurableFile&) = delete;
  DurableFile& operator=(const DurableFile&) = delete;

  // The file being written, open for reading and writing, for content written by others
  // (a download, an archive).
  int fd() const { return file_.get(); }

  // Appends every byte.
  void Write(std::string_view bytes);
  // Appends what is left of the open file sourceFd (shownSource names it in the errors);
  // false, with nothing written under the name, when that is more than maxBytes.
  [[nodiscard]] bool CopyFrom(int sourceFd, const std::string& shownSource,
                              std::uint64_t maxBytes = UINT64_MAX);

  // Puts the file under its name, replacing whatever was there.
  void Commit();
  // Puts the file under its name only when the name is free: false, the file discarded,
  // when something (a link too) is there.
  [[nodiscard]] bool CommitNew();

 private:
  void Create();
  void ClaimTemporaryName();
  void Finish();
  void Committed();
  void Discard();
  [[noreturn]] void Fail() const;

  UniqueFd ownFolder_;
  int folder_ = -1;
  std::string name_, temporary_, shown_;
  DurableFileOptions options_;
  UniqueFd file_;
  bool named_ = false;  // "<name>.tmp" is this file
  bool done_ = false;
};

// The whole content at once, replacing the file at path.
void WriteFileDurably(const std::string& path, std::string_view bytes,
                      const DurableFileOptions& options = {});
// The same for the file `name` of the open folder `folderFd`.
void WriteFileDurably(int folderFd, const std::string& name, const std::string& shownPath,
                      std::string_view bytes, const DurableFileOptions& options = {});

// Puts on disk everything written to the file system that holds `path` (syncfs): the batch
// of files written with deferredSync, their names, and whatever else was written there.
// Throws std::system_error ("Não foi possível gravar PATH: ...") when it cannot.
void SyncFileSystemOf(const std::string& path);

}  // namespace velkor
