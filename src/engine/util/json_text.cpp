#include "engine/util/json_text.hpp"

#include <set>

#include "engine/util/text.hpp"

namespace korvel::json_text {

void Writer::open(char c) {
  out_ += c;
  has_value_.push_back(false);
}

void Writer::close(char c) {
  bool had = has_value_.back();
  has_value_.pop_back();
  if (had) newline_indent();
  out_ += c;
}

void Writer::newline_indent() {
  out_ += '\n';
  out_.append(has_value_.size() * 2, ' ');
}

void Writer::key(std::string_view k) {
  element();
  string(k);
  out_ += ": ";
}

void Writer::element() {
  if (has_value_.back()) out_ += ',';
  has_value_.back() = true;
  newline_indent();
}

void Writer::string(std::string_view v) {
  text::append_json_string(out_, v);
}

bool every_object(std::span<const Level>) {
  return true;
}

Result<nlohmann::json> parse_strict(std::string_view text, const Checked& checked) {
  using nlohmann::json;
  // The parser's callback sees every key with the depth of its object plus one; `levels[d]` and
  // `frames[d]` describe the container at depth d.
  struct Frame {
    bool checked = false;
    std::set<std::string> keys;
  };
  std::vector<Level> levels;
  std::vector<Frame> frames;
  std::optional<std::string> repeated;
  json::parser_callback_t cb = [&](int depth, json::parse_event_t event, json& parsed) {
    const auto d = static_cast<size_t>(depth);
    switch (event) {
      case json::parse_event_t::object_start:
      case json::parse_event_t::array_start: {
        levels.resize(d + 1);
        frames.resize(d + 1);
        levels[d] = Level{event == json::parse_event_t::object_start, {}};
        frames[d] = Frame{};
        frames[d].checked = levels[d].is_object && checked(levels);
        break;
      }
      case json::parse_event_t::key: {
        if (d == 0 || d > frames.size()) break;
        Level& l = levels[d - 1];
        l.last_key = parsed.get<std::string>();
        if (frames[d - 1].checked && !frames[d - 1].keys.insert(l.last_key).second && !repeated) {
          repeated = l.last_key;
        }
        break;
      }
      default:
        break;
    }
    return true;
  };
  json doc = json::parse(text.begin(), text.end(), cb);
  if (repeated) return fail("duplicate field `{}`", *repeated);
  return doc;
}

}  // namespace korvel::json_text
