// JSON text of the program's own files: the pretty writer that lays them out. Single-threaded
// values; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

}  // namespace korvel::json_text
