#pragma once

#include <stdexcept>
#include <string>

namespace velkor {

// An error reported by the database engine or the client library, with its own message.
class DatabaseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace velkor
