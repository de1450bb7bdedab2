#pragma once
// Owner of one raw file descriptor: closes it when the owner goes, so no return path can
// leak it. An error of close is ignored and an EINTR is not retried: on Linux the
// descriptor is released either way, and closing it again could close a descriptor
// another thread has just been given.

#include <unistd.h>

#include <utility>

namespace velkor {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { reset(); }

  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  explicit operator bool() const { return valid(); }

  // Gives the descriptor up without closing it; the owner is then empty.
  int release() { return std::exchange(fd_, -1); }

  // Closes the descriptor held, if any, and takes the new one.
  void reset(int fd = -1) {
    int old = std::exchange(fd_, fd);
    if (old >= 0) ::close(old);
  }

 private:
  int fd_ = -1;
};

}  // namespace velkor
