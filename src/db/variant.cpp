/*
 * Converts database values between kinds and compares them. The As conversions raise
 * std::invalid_argument on text that is not a number or on bytes, while the Try forms return
 * nothing instead. Both read text through TryParseNumber. operator== picks a numeric, date-time or
 * byte comparison from the kinds of its two sides.
 */
#include "db/variant.h"

#include <charconv>
#include <cmath>
#include <sstream>
#include <stdexcept>

#include "common/utf8.h"

namespace velkor {

std::optional<double> TryParseNumber(const std::string& text) {
  std::string t = Trim(text);
  // A decimal comma is accepted, so "1,5" reads as 1.5. The whole trimmed text must parse, so
  // "1.5x" gives nothing.
  for (char& c : t)
    if (c == ',') c = '.';
  double value = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  if (t.empty() || ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
  return value;
}

double ParseNumber(const std::string& text) {
  std::optional<double> value = TryParseNumber(text);
  if (!value) throw std::invalid_argument("'" + text + "' não é um número válido");
  return *value;
}

std::int64_t Variant::AsInteger() const {
  switch (kind()) {
    case Kind::Null: return 0;
    case Kind::Integer: return std::get<std::int64_t>(value_);
    // Rounds half away from zero: 2.5 gives 3 and -2.5 gives -3.
    case Kind::Float: return static_cast<std::int64_t>(std::llround(std::get<double>(value_)));
    case Kind::Boolean: return std::get<bool>(value_) ? 1 : 0;
    case Kind::Text: return static_cast<std::int64_t>(std::llround(ParseNumber(std::get<std::string>(value_))));
    case Kind::Timestamp:
      // Whole seconds since the clock's epoch.
      return std::chrono::duration_cast<std::chrono::seconds>(
                 std::get<DateTime>(value_).time_since_epoch())
          .count();
    case Kind::Binary: throw std::invalid_argument("valor binário não é um número");
  }
  return 0;
}

std::optional<std::int64_t> Variant::TryInteger() const {
  if (kind() == Kind::Binary) return std::nullopt;
  // For every kind but text and bytes, AsInteger cannot raise, so it is reused as it is.
  if (kind() != Kind::Text) return AsInteger();
  std::optional<double> number = TryParseNumber(std::get<std::string>(value_));
  if (!number) return std::nullopt;
  return static_cast<std::int64_t>(std::llround(*number));
}

std::optional<double> Variant::TryFloat() const {
  if (kind() == Kind::Binary) return std::nullopt;
  if (kind() == Kind::Text) return TryParseNumber(std::get<std::string>(value_));
  return AsFloat();
}

double Variant::AsFloat() const {
  switch (kind()) {
    case Kind::Float: return std::get<double>(value_);
    case Kind::Text: return ParseNumber(std::get<std::string>(value_));
    default: return static_cast<double>(AsInteger());
  }
}

std::string Variant::AsString() const {
  switch (kind()) {
    case Kind::Null: return {};
    case Kind::Integer: return std::to_string(std::get<std::int64_t>(value_));
    case Kind::Float: {
      std::ostringstream s;
      // Fifteen significant digits hide binary noise: 0.1 + 0.2 prints as "0.3".
      s.precision(15);
      s << std::get<double>(value_);
      return s.str();
    }
    case Kind::Text: return std::get<std::string>(value_);
    case Kind::Timestamp: return FormatDateTime("dd/MM/yyyy hh:mm:ss", std::get<DateTime>(value_));
    case Kind::Boolean: return std::get<bool>(value_) ? "True" : "False";
    case Kind::Binary: return std::get<Bytes>(value_).data;
  }
  return {};
}

DateTime Variant::AsDateTime() const {
  if (kind() == Kind::Timestamp) return std::get<DateTime>(value_);
  if (IsNull()) return DateTime{};
  // Any other kind, text included, raises even when it looks like a date.
  throw std::invalid_argument("'" + AsString() + "' não é uma data válida");
}

bool Variant::AsBoolean() const {
  if (kind() == Kind::Boolean) return std::get<bool>(value_);
  return AsInteger() != 0;
}

const std::string& Variant::AsBytes() const {
  // The reference points into this value and lasts only while the value lives unchanged.
  if (kind() == Kind::Binary) return std::get<Bytes>(value_).data;
  if (kind() == Kind::Text) return std::get<std::string>(value_);
  throw std::invalid_argument("valor não é texto nem binário");
}

bool IsSwitchOn(const Variant& value) {
  // As value == Variant(1), without raising for a text that is not a number.
  if (value.IsNull()) return false;
  std::optional<double> number = value.TryFloat();
  return number && *number == 1;
}

bool operator==(const Variant& a, const Variant& b) {
  using K = Variant::Kind;
  // Null equals only null, and this step never raises.
  if (a.IsNull() || b.IsNull()) return a.IsNull() && b.IsNull();
  auto numeric = [](K k) { return k == K::Integer || k == K::Float || k == K::Boolean; };
  if (numeric(a.kind()) || numeric(b.kind())) {
    // Two integers compare exactly, without passing through double, where values above 2^53 could
    // collide. Any other numeric pair goes through AsFloat, so true equals 1 and the text "1,0"
    // equals 1.
    if (a.kind() == K::Integer && b.kind() == K::Integer) return a.AsInteger() == b.AsInteger();
    return a.AsFloat() == b.AsFloat();  // a text that is not a number raises here
  }
  if (a.kind() == K::Timestamp || b.kind() == K::Timestamp) return a.AsDateTime() == b.AsDateTime();
  // Only text and bytes are left here. Their contents compare byte for byte, so the text "ab"
  // equals Bytes{"ab"}.
  return a.AsBytes() == b.AsBytes();
}

}  // namespace velkor
