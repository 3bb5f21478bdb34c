#include "engine/util/json_text.hpp"

#include <optional>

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

// nlohmann's document, built from the library's SAX events as its own builder builds it (values
// constructed the same way, the last of two equal keys kept), with each checked object's keys
// checked on the way: a key is put into its object at once, so a key that is already there is a
// repeat. Parse errors are thrown as nlohmann::json::parse throws them. Every event is constant
// work, so reading is linear in the document; the library's callback parser is not (it looks
// through a whole parent object again at the end of each of its objects). With `element`, each
// element of an outermost array goes to it once read instead of into the array.
class StrictBuilder {
 public:
  using json = nlohmann::json;
  using number_integer_t = json::number_integer_t;
  using number_unsigned_t = json::number_unsigned_t;
  using number_float_t = json::number_float_t;
  using string_t = json::string_t;
  using binary_t = json::binary_t;

  StrictBuilder(json& root, const Checked& checked, const Element* element)
      : root_(root), checked_(checked), element_(element) {}

  const std::optional<std::string>& repeated() const { return repeated_; }

  bool null() { return value(nullptr); }
  bool boolean(bool v) { return value(v); }
  bool number_integer(number_integer_t v) { return value(v); }
  bool number_unsigned(number_unsigned_t v) { return value(v); }
  bool number_float(number_float_t v, const string_t&) { return value(v); }
  bool string(string_t& v) { return value(v); }
  bool binary(binary_t& v) { return value(std::move(v)); }

  bool start_object(std::size_t) {
    open(json::value_t::object);
    return true;
  }
  bool key(string_t& k) {
    levels_.back().last_key = k;
    auto [at, added] = stack_.back()->get_ref<json::object_t&>().try_emplace(k);
    if (!added && checks_.back() && !repeated_) repeated_ = k;
    entry_ = &at->second;
    return true;
  }
  bool end_object() {
    close();
    return true;
  }
  bool start_array(std::size_t) {
    open(json::value_t::array);
    return true;
  }
  bool end_array() {
    close();
    return true;
  }

  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& ex) {
    throw ex;
  }

 private:
  // Puts `v` where the next value goes: the root, the end of the open array (or the element
  // being read, for an outermost array read element by element), or the entry of the open
  // object's latest key. Returns where it went.
  json* place(json&& v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    json& open = *stack_.back();
    if (open.is_array()) {
      if (element_ && stack_.size() == 1) {
        item_ = std::move(v);
        return &item_;
      }
      auto& array = open.get_ref<json::array_t&>();
      array.emplace_back(std::move(v));
      return &array.back();
    }
    *entry_ = std::move(v);
    return entry_;
  }
  template <class V>
  bool value(V&& v) {
    place(json(std::forward<V>(v)));
    ended();
    return true;
  }
  void open(json::value_t type) {
    stack_.push_back(place(json(type)));
    const bool is_object = type == json::value_t::object;
    levels_.push_back(Level{is_object, {}});
    checks_.push_back(is_object && checked_(levels_));
  }
  void close() {
    stack_.pop_back();
    levels_.pop_back();
    checks_.pop_back();
    ended();
  }
  // A value has ended: an element of an outermost array read element by element goes out.
  void ended() {
    if (element_ && stack_.size() == 1 && stack_.front()->is_array()) {
      (*element_)(std::move(item_));
      item_ = json();
    }
  }

  json& root_;
  const Checked& checked_;
  const Element* element_;
  json item_;                 // the element being read, when elements are handed out
  std::vector<json*> stack_;  // the open containers, outermost first
  json* entry_ = nullptr;     // the open object's entry of its latest key
  std::vector<Level> levels_;
  std::vector<bool> checks_;  // per open container: whether it is a checked object
  std::optional<std::string> repeated_;
};

Result<nlohmann::json> parse_with(std::string_view text, const Checked& checked,
                                  const Element* element) {
  nlohmann::json doc;
  StrictBuilder builder(doc, checked, element);
  nlohmann::json::sax_parse(text.begin(), text.end(), &builder);
  if (builder.repeated()) return fail("duplicate field `{}`", *builder.repeated());
  return doc;
}

}  // namespace

Result<nlohmann::json> parse_strict(std::string_view text, const Checked& checked) {
  return parse_with(text, checked, nullptr);
}

Result<nlohmann::json> parse_strict_elements(std::string_view text, const Element& element,
                                             const Checked& checked) {
  return parse_with(text, checked, &element);
}

}  // namespace korvel::json_text
