// JSON text of the program's own files: the pretty writer that lays them out, and a strict parse
// that refuses a key repeated within one object (nlohmann keeps the last of two equal keys
// silently). Single-threaded values; any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/util/error.hpp"

namespace korvel::json_text {

// The pretty writer: two-space indent, one entry per line, "{}"/"[]" when empty, no final line
// break. Texts are written with text::append_json_string (invalid UTF-8 becomes U+FFFD).
class Writer {
 public:
  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }
  // Starts an entry of the open object: its key and ": ".
  void key(std::string_view k);
  // Starts an element of the open array.
  void element();

  void string(std::string_view v);
  void boolean(bool v) { out_ += v ? "true" : "false"; }
  void u64(uint64_t v) { out_ += std::to_string(v); }
  void i64(int64_t v) { out_ += std::to_string(v); }
  void null() { out_ += "null"; }
  // A number already laid out as JSON text.
  void number_text(std::string_view v) { out_ += v; }

  std::string& text() { return out_; }

 private:
  void open(char c);
  void close(char c);
  void newline_indent();

  std::string out_;
  std::vector<bool> has_value_;
};

// One container around a key or an object being opened, outermost first.
struct Level {
  bool is_object = false;
  std::string last_key;  // the object's latest key; empty before the first and for arrays
};

// Whether the object just opened must not repeat a key. `levels` are the containers from the
// outermost to the new object itself (the last, with no key yet).
using Checked = std::function<bool(std::span<const Level> levels)>;

// Every object is checked.
bool every_object(std::span<const Level> levels);

// Parses `text` as nlohmann::json::parse does (its parse errors are thrown as they are) and fails
// with "duplicate field `{}`" for the first key that appears twice in one checked object.
Result<nlohmann::json> parse_strict(std::string_view text, const Checked& checked = every_object);

// Takes one element of an outermost array.
using Element = std::function<void(nlohmann::json&& element)>;

// Parses `text` as parse_strict does, except that each element of an outermost array goes to
// `element` as soon as it has been read, in order, and is not kept: the document returned then
// holds an empty array. So a long array is read in the memory of one element, and each element is
// taken while its values are still in the processor's caches. An exception from `element` ends
// the parse; a parse error or a repeated key after an element was taken still fails the parse.
Result<nlohmann::json> parse_strict_elements(std::string_view text, const Element& element,
                                             const Checked& checked = every_object);

}  // namespace korvel::json_text
