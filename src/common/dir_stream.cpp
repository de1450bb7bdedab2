/*
 * Wraps one DIR*, opened by path or taken over from a descriptor; the destructor closes it once.
 */
#include "common/dir_stream.h"

#include <cerrno>

namespace velkor {

DirStream::DirStream(const std::string& path) : stream_(::opendir(path.c_str())) {}

DirStream::DirStream(UniqueFd folderFd) : stream_(::fdopendir(folderFd.get())) {
  if (stream_) static_cast<void>(folderFd.release());  // the stream closes it now
  // Keeps the fdopendir error across the close below.
  const int error = errno;
  folderFd.reset();
  errno = error;
}

DirStream::~DirStream() {
  if (stream_) ::closedir(stream_);
}

}  // namespace velkor
