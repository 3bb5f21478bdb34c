#include "engine/util/json_text.hpp"

#include <optional>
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

namespace {

// nlohmann's own document builder, with each object's keys checked on the way. The builder's
// parse errors are thrown as nlohmann::json::parse throws them. Every event is constant work (a
// key is one set insertion), so reading is linear in the document; the library's callback parser
// is not (it looks through a whole parent object again at the end of each of its objects).
class StrictBuilder {
 public:
  using json = nlohmann::json;
  using number_integer_t = json::number_integer_t;
  using number_unsigned_t = json::number_unsigned_t;
  using number_float_t = json::number_float_t;
  using string_t = json::string_t;
  using binary_t = json::binary_t;

  StrictBuilder(json& root, const Checked& checked) : dom_(root, true), checked_(checked) {}

  const std::optional<std::string>& repeated() const { return repeated_; }

  bool null() { return dom_.null(); }
  bool boolean(bool v) { return dom_.boolean(v); }
  bool number_integer(number_integer_t v) { return dom_.number_integer(v); }
  bool number_unsigned(number_unsigned_t v) { return dom_.number_unsigned(v); }
  bool number_float(number_float_t v, const string_t& s) { return dom_.number_float(v, s); }
  bool string(string_t& v) { return dom_.string(v); }
  bool binary(binary_t& v) { return dom_.binary(v); }

  bool start_object(std::size_t n) {
    open(true);
    return dom_.start_object(n);
  }
  bool key(string_t& k) {
    Level& l = levels_.back();
    l.last_key = k;
    if (keys_.back() && !keys_.back()->insert(k).second && !repeated_) repeated_ = k;
    return dom_.key(k);
  }
  bool end_object() {
    close();
    return dom_.end_object();
  }
  bool start_array(std::size_t n) {
    open(false);
    return dom_.start_array(n);
  }
  bool end_array() {
    close();
    return dom_.end_array();
  }

  template <class Exception>
  bool parse_error(std::size_t position, const std::string& token, const Exception& ex) {
    return dom_.parse_error(position, token, ex);
  }

 private:
  void open(bool is_object) {
    levels_.push_back(Level{is_object, {}});
    keys_.emplace_back();
    if (is_object && checked_(levels_)) keys_.back().emplace();
  }
  void close() {
    levels_.pop_back();
    keys_.pop_back();
  }

  nlohmann::detail::json_sax_dom_parser<json> dom_;
  const Checked& checked_;
  std::vector<Level> levels_;
  // Per open container: the keys seen so far when it is a checked object.
  std::vector<std::optional<std::set<std::string>>> keys_;
  std::optional<std::string> repeated_;
};

}  // namespace

Result<nlohmann::json> parse_strict(std::string_view text, const Checked& checked) {
  nlohmann::json doc;
  StrictBuilder builder(doc, checked);
  nlohmann::json::sax_parse(text.begin(), text.end(), &builder);
  if (builder.repeated()) return fail("duplicate field `{}`", *builder.repeated());
  return doc;
}

}  // namespace korvel::json_text
