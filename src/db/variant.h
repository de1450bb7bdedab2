#pragma once
// A database value: null, integer, floating point, text (UTF-8), date-time, boolean or
// raw bytes. Comparison follows the suite's rules: the text "1" equals the number 1, and a
// text that is not a number raises when compared with a number.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "common/clock.h"

namespace velkor {

struct Bytes {
  std::string data;
  bool operator==(const Bytes&) const = default;
};

class Variant {
 public:
  enum class Kind { Null, Integer, Float, Text, Timestamp, Boolean, Binary };

  Variant() = default;
  Variant(std::nullptr_t) {}
  Variant(int v) : value_(std::int64_t(v)) {}
  Variant(long v) : value_(std::int64_t(v)) {}
  Variant(long long v) : value_(std::int64_t(v)) {}
  Variant(double v) : value_(v) {}
  Variant(bool v) : value_(v) {}
  Variant(const char* v) : value_(std::string(v ? v : "")) {}
  Variant(std::string v) : value_(std::move(v)) {}
  Variant(std::string_view v) : value_(std::string(v)) {}
  Variant(DateTime v) : value_(v) {}
  Variant(Bytes v) : value_(std::move(v)) {}

  Kind kind() const { return static_cast<Kind>(value_.index()); }
  bool IsNull() const { return kind() == Kind::Null; }

  // Conversions; null gives 0, "" or the epoch. A text that is not a number raises
  // std::invalid_argument from AsInteger and AsFloat.
  std::int64_t AsInteger() const;
  double AsFloat() const;
  // The same without raising: nothing for a value that is not a number.
  std::optional<std::int64_t> TryInteger() const;
  std::optional<double> TryFloat() const;
  std::string AsString() const;  // date-times as "dd/MM/yyyy hh:mm:ss"
  DateTime AsDateTime() const;
  bool AsBoolean() const;
  const std::string& AsBytes() const;  // bytes or text content

  friend bool operator==(const Variant& a, const Variant& b);

 private:
  std::variant<std::monostate, std::int64_t, double, std::string, DateTime, bool, Bytes> value_;
};

// A switch is on exactly when its value equals 1; a text that is not a number is off.
bool IsSwitchOn(const Variant& value);

// The text as a number, or std::invalid_argument.
double ParseNumber(const std::string& text);
// The text as a number; nothing when it is not one.
std::optional<double> TryParseNumber(const std::string& text);

}  // namespace velkor
