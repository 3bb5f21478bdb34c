// Readers of one file's ExifTool tag map (tag name without group → raw JSON value). A missing map
// (nullptr) and a missing key are the same to every reader; a value of an unexpected type or a
// text that does not parse gives nothing. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "engine/metadata/exiftool.hpp"

namespace korvel::project {

using metadata::TagMap;

// A JSON number's value, or a trimmed text parsed as a decimal floating-point number.
std::optional<double> num(const TagMap* tags, std::string_view key);
// A JSON text trimmed (nothing when empty), or a number's JSON text; other types give nothing.
std::optional<std::string> text(const TagMap* tags, std::string_view key);
// A trimmed text as a decimal floating-point number (sign, point and exponent allowed).
std::optional<double> decimal(std::string_view text);
// "6000x4000", "6000 4000", "6000 x 4000" → (6000, 4000): split at white space and "x", the first
// two pieces unsigned 32-bit decimals.
std::optional<std::pair<uint32_t, uint32_t>> dims(std::string_view text);

// A float as u32: truncated toward zero, negative and NaN give 0, saturating at 4294967295.
uint32_t to_u32(double v);
// The shortest decimal text that reads back to `v`, without exponent or a needless ".0"
// (24, 2.8, 172.8).
std::string shortest(double v);
std::string shortest(float v);

}  // namespace korvel::project
