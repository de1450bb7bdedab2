#pragma once
// Owner of one open folder stream (DIR*): closed when the owner goes, so no return path can
// leak it or the descriptor under it.

#include <dirent.h>

#include <string>

#include "common/unique_fd.h"

namespace velkor {

class DirStream {
 public:
  // Opens the folder at path; empty, with errno, when it cannot.
  explicit DirStream(const std::string& path);
  // Takes the open folder descriptor over (closed with the stream); empty, with errno and
  // the descriptor closed, when it cannot.
  explicit DirStream(UniqueFd folderFd);
  ~DirStream();
  DirStream(const DirStream&) = delete;
  DirStream& operator=(const DirStream&) = delete;

  explicit operator bool() const { return stream_ != nullptr; }
  // The next entry ("." and ".." included), null at the end.
  dirent* Next() { return ::readdir(stream_); }
  // The stream's own descriptor, for openat and unlinkat below the folder.
  int fd() const { return ::dirfd(stream_); }

 private:
  DIR* stream_ = nullptr;
};

}  // namespace velkor
