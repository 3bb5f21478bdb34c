// Strict JSON reading: nlohmann's parser keeps the last of two equal keys in an object, so files
// whose keys must be unique are read through here, where a repeated key fails the read.
// Stateless; any thread.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace korvel::json_strict {

// The document, or the parser's message, or "duplicate field `{}`" with the first key found twice
// in one object.
std::expected<nlohmann::json, std::string> parse(std::string_view text);

}  // namespace korvel::json_strict
