#pragma once

#include <stdexcept>
#include <string>

namespace velkor {

// An error reported by the database engine or the client library, with its own message.
// The kinds that callers handle apart: a unique key that another writer took first, a row
// that another transaction changed (or holds) while we waited for it, and a value that its
// column cannot hold (a text too long, a number out of range), the database's refusal of
// that one value.
class DatabaseError : public std::runtime_error {
 public:
  enum class Kind { Other, UniqueViolation, UpdateConflict, ValueDoesNotFit };

  explicit DatabaseError(const std::string& message, Kind kind = Kind::Other)
      : std::runtime_error(message), kind_(kind) {}

  Kind kind() const { return kind_; }
  bool IsUniqueViolation() const { return kind_ == Kind::UniqueViolation; }
  bool IsUpdateConflict() const { return kind_ == Kind::UpdateConflict; }
  bool IsValueDoesNotFit() const { return kind_ == Kind::ValueDoesNotFit; }

 private:
  Kind kind_;
};

}  // namespace velkor
