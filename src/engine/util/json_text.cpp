#include "engine/util/json_text.hpp"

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

}  // namespace korvel::json_text
