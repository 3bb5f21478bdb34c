/*
 * Parses the text with nlohmann's callback parser, tracking the keys of the open objects, and
 * turns parser exceptions into error strings.
 */
#include "engine/util/json_strict.hpp"

#include <optional>
#include <set>
#include <vector>

namespace korvel::json_strict {

using nlohmann::json;

std::expected<json, std::string> parse(std::string_view text) {
  // One key set per open object, innermost last, so {"a":{"b":1},"b":2} passes: the inner set is
  // gone before the outer "b" arrives.
  std::vector<std::set<std::string>> seen;
  std::optional<std::string> duplicate;
  json::parser_callback_t check = [&](int, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start:
        seen.emplace_back();
        break;
      case json::parse_event_t::object_end:
        if (!seen.empty()) seen.pop_back();
        break;
      case json::parse_event_t::key:
        if (!seen.empty() && !seen.back().insert(parsed.get<std::string>()).second && !duplicate) {
          duplicate = parsed.get<std::string>();
        }
        break;
      default:
        break;
    }
    // Keeps every value and lets parsing go on, so a later syntax error is reported instead of the
    // duplicate.
    return true;
  };
  json doc;
  try {
    doc = json::parse(text.begin(), text.end(), check);
  } catch (const json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  if (duplicate) return std::unexpected("duplicate field `" + *duplicate + "`");
  return doc;
}

}  // namespace korvel::json_strict
