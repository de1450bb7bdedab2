/*
 * Reads a secret one of two ways: one line from the terminal with the echo off, or any other
 * stream read to its end. EchoOff puts the terminal's earlier settings back when its scope closes,
 * before the closing line break is printed.
 */
#include "config/secret_input.h"

#include <termios.h>
#include <unistd.h>

#include <iostream>
#include <iterator>

namespace velkor {
namespace {

// The terminal's echo off while it lives, back as it was when it goes.
class EchoOff {
 public:
  EchoOff() {
    // When the attributes cannot be read, active_ stays false and the destructor leaves the
    // terminal alone.
    if (::tcgetattr(STDIN_FILENO, &before_) != 0) return;
    termios quiet = before_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // TCSAFLUSH drops input typed before the change, so nothing typed early is taken as the
    // secret.
    active_ = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
  }
  ~EchoOff() {
    if (active_) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &before_);
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  termios before_{};
  bool active_ = false;
};

}  // namespace

std::optional<std::string> ReadSecret(const std::string& prompt, std::istream& in,
                                      std::ostream& err) {
  std::string secret;
  // Only the real std::cin on a terminal gets the prompt; a pipe or another stream is read whole.
  if (&in == &std::cin && ::isatty(STDIN_FILENO)) {
    err << prompt << std::flush;
    {
      EchoOff echoOff;
      if (!std::getline(in, secret)) {
        err << "\n";
        return std::nullopt;
      }
    }
    err << "\n";
    return secret;
  }
  secret.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // "abc\r\n" becomes "abc", but only one break goes: "abc\n\n" becomes "abc\n". An empty pipe
  // gives an empty string, not nullopt.
  if (!secret.empty() && secret.back() == '\n') secret.pop_back();
  if (!secret.empty() && secret.back() == '\r') secret.pop_back();
  return secret;
}

}  // namespace velkor
