#pragma once
// Passwords and keys are wiped from memory once used, so that no freed block keeps them.

#include <string>

namespace velkor {

// Overwrites the text's bytes (in a way the compiler cannot leave out) and empties it.
void WipeSecret(std::string& secret);

// Wipes the text when the scope ends, whichever way it ends.
class WipeOnExit {
 public:
  explicit WipeOnExit(std::string& secret) : secret_(secret) {}
  ~WipeOnExit() { WipeSecret(secret_); }
  WipeOnExit(const WipeOnExit&) = delete;
  WipeOnExit& operator=(const WipeOnExit&) = delete;

 private:
  std::string& secret_;
};

}  // namespace velkor
