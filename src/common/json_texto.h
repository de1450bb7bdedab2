#pragma once
// JSON written as text. A text that is not valid UTF-8 (a name read from an old row) has
// its faulty bytes replaced by U+FFFD instead of making the dump throw.

#include <string>

#include <nlohmann/json.hpp>

namespace velkor {

// indent -1: one line; otherwise that many spaces per level.
inline std::string TextoJson(const nlohmann::ordered_json& json, int indent = -1) {
  return json.dump(indent, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace velkor
