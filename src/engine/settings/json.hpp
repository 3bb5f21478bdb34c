// The JSON layer of settings.json: a reader that parses text straight into the records (no
// document tree), a reader over an in-memory nlohmann::json value (the settings import), and the
// pretty writer of the file.
//
// The readers report errors in the texts users and support already know from earlier settings
// files: "invalid type: {}, expected {}", "duplicate field `{}`", "unknown variant `{}`, expected
// {}", the syntax texts ("expected `,` or `}`", "EOF while parsing a value", ...), and from text
// with " at line {} column {}" added, the position being where the reader stopped. Objects and
// arrays read into records nest at most 127 levels deep. Single-threaded values; any thread.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/util/json_text.hpp"

namespace korvel::settings::json {

namespace fs = std::filesystem;

// A read failure. `line` 0 means no position is known (yet); text() adds the position when known.
// `setting` names the value that failed by its keys, outermost first, an element of a list by its
// number from 1 ("ingest › verification", "cloud › accounts › 2 › provider"); only the
// ValueReader (the import) fills it, and text() leaves it out.
struct Error {
  std::string message;
  size_t line = 0;
  size_t column = 0;
  std::string setting = {};

  std::string text() const;
};

// `error` as a failure inside the value named `name` of the value being read.
Error within(Error error, std::string_view name);

using Status = std::expected<void, Error>;

// The names of an enumeration as the file spells them. `values[i]` is the enumerator read for
// `names[i]`; several names may read as one value (an older name kept for compatibility). The
// error for an unknown name lists every name, in this order.
struct EnumNames {
  std::span<const std::string_view> names;
  std::span<const int> values;
};

// The number parsed from text, in the three forms a JSON number takes.
struct Number {
  enum Kind { Unsigned, Signed, Float } kind = Unsigned;
  uint64_t u = 0;
  int64_t i = 0;
  double f = 0;
};

// Shortest round-trip text of a finite double / float, laid out as "1.0", "0.001", "1e39",
// "1.5e-7" (the layout of the file's writer and of the error texts).
std::string format_f64(double v);
std::string format_f32(float v);

// "invalid length {}, expected {}" and friends, positionless.
Error custom(std::string msg);

// What both readers build on their primitives (read_string, unsigned_value, at_null,
// read_null): paths, optional texts and paths, and the two integer widths.
template <class D>
class ReaderOps {
 public:
  Status read_path(fs::path& out) {
    std::string s;
    if (auto e = self().read_string(s, "path string"); !e) return e;
    out = fs::path(std::move(s));
    return {};
  }
  Status read_opt_string(std::optional<std::string>& out) { return opt_text(out, "a string"); }
  Status read_opt_path(std::optional<fs::path>& out) {
    if (self().at_null()) {
      out.reset();
      return self().read_null();
    }
    fs::path p;
    if (auto e = read_path(p); !e) return e;
    out = std::move(p);
    return {};
  }
  Status read_u8(uint8_t& out) { return narrow(out, 255, "u8"); }
  Status read_u32(uint32_t& out) { return narrow(out, 0xFFFFFFFFu, "u32"); }

 private:
  D& self() { return static_cast<D&>(*this); }
  Status opt_text(std::optional<std::string>& out, std::string_view expecting) {
    if (self().at_null()) {
      out.reset();
      return self().read_null();
    }
    std::string s;
    if (auto e = self().read_string(s, expecting); !e) return e;
    out = std::move(s);
    return {};
  }
  template <class T>
  Status narrow(T& out, uint64_t max, std::string_view expecting) {
    uint64_t v = 0;
    if (auto e = self().unsigned_value(max, expecting, v); !e) return e;
    out = static_cast<T>(v);
    return {};
  }
};

// Reads JSON text, which must outlive the reader. Each read_* consumes one value at the current
// position.
class TextReader : public ReaderOps<TextReader> {
  friend class ReaderOps<TextReader>;

 public:
  explicit TextReader(std::string_view text) : s_(text) {}

  Status read_bool(bool& out);
  Status read_string(std::string& out, std::string_view expecting = "a string");
  Status read_opt_f32(std::optional<float>& out);
  Status read_enum(const EnumNames& names, int& out);
  Status read_string3(std::array<std::string, 3>& out);

  // A JSON array; `element()` reads one element at the current position.
  template <class F>
  Status read_seq(F&& element);
  // A JSON object as a map; `entry(key)` reads the value of one entry.
  template <class F>
  Status read_map(F&& entry);
  // A record: an object whose keys are `fields` (others skipped, repeats refused) or an array of
  // the values in field order. `field(index)` reads the value of one field.
  template <class F>
  Status read_struct(std::string_view expecting, std::span<const std::string_view> fields,
                     F&& field);

  // An optional value: at_null() tells whether the next value is null (skipping whitespace),
  // read_null() consumes it.
  bool at_null() { return skip_ws() == 'n'; }
  Status read_null() {
    eat();
    return parse_ident("ull");
  }

  // Only whitespace may follow the value.
  Status end();
  // A whole value as nlohmann::json (the import's in-memory value); a repeated key keeps the
  // last value.
  Status read_value(nlohmann::json& out);

 private:
  int peek() const { return i_ < s_.size() ? static_cast<unsigned char>(s_[i_]) : -1; }
  int peek_or_null() const { return i_ < s_.size() ? static_cast<unsigned char>(s_[i_]) : 0; }
  void eat() { ++i_; }
  int next() { return i_ < s_.size() ? static_cast<unsigned char>(s_[i_++]) : -1; }
  int skip_ws();

  Error at(size_t index, std::string_view code) const;
  Error syntax(std::string_view code) const { return at(i_, code); }
  Error peek_syntax(std::string_view code) const { return at(std::min(s_.size(), i_ + 1), code); }
  Error fix(Error e) const;

  Status parse_ident(std::string_view rest);
  Status parse_str(std::string& out);
  Status parse_escape(std::string& out);
  std::expected<uint16_t, Error> hex4();
  Status ignore_str();
  Status ignore_escape();
  Status ignore_number();
  Status ignore_value();
  std::expected<Number, Error> parse_number(bool positive);
  Error invalid_type(std::string_view expecting);
  Status unsigned_value(uint64_t max, std::string_view expecting, uint64_t& out);
  Status end_seq();
  Status end_map();
  Status object_colon();
  // Returns true with the reader at the next element, false at the closing bracket.
  std::expected<bool, Error> next_element(bool& first);
  // Returns the next key, or nothing at the closing brace.
  std::expected<std::optional<std::string>, Error> next_key(bool& first);
  Status enter();
  void leave() { ++depth_; }
  Status read_value_at(nlohmann::json& out);
  // The shell of every array and object read: depth limit, brackets, the closing check even after
  // a failed body, the position of errors. `body(is_array)` reads the contents.
  template <class Body>
  Status nested(bool arrays, bool objects, std::string_view expecting, Body&& body);
  template <class F>
  Status map_entries(F&& entry);

  std::string_view s_;
  size_t i_ = 0;
  int depth_ = 128;
};

// Reads an in-memory JSON value. Same rules and texts as TextReader, without positions; keys are
// visited in ascending byte order.
class ValueReader : public ReaderOps<ValueReader> {
  friend class ReaderOps<ValueReader>;

 public:
  explicit ValueReader(const nlohmann::json& v) : v_(&v) {}

  Status read_bool(bool& out);
  Status read_string(std::string& out, std::string_view expecting = "a string");
  Status read_opt_f32(std::optional<float>& out);
  Status read_enum(const EnumNames& names, int& out);
  Status read_string3(std::array<std::string, 3>& out);
  bool at_null() const { return v_->is_null(); }
  Status read_null() { return {}; }
  template <class F>
  Status read_seq(F&& element);
  template <class F>
  Status read_map(F&& entry);
  template <class F>
  Status read_struct(std::string_view expecting, std::span<const std::string_view> fields,
                     F&& field);

 private:
  Error invalid_type(const nlohmann::json& v, std::string_view expecting) const;
  Status unsigned_value(uint64_t max, std::string_view expecting, uint64_t& out);
  template <class F>
  Status at(const nlohmann::json& child, F&& f) {
    const nlohmann::json* saved = v_;
    v_ = &child;
    Status r = f();
    v_ = saved;
    return r;
  }

  const nlohmann::json* v_;
};

// The pretty writer of the file (json_text::Writer) with the settings' own values. A path that
// is not valid UTF-8 marks the output failed and is written as null; other texts are written with
// their invalid bytes replaced by U+FFFD.
class Writer : public json_text::Writer {
 public:
  void f32(float v);
  void path(const fs::path& p);
  void opt_string(const std::optional<std::string>& v) { v ? string(*v) : null(); }
  void opt_path(const std::optional<fs::path>& v) { v ? path(*v) : null(); }
  void opt_f32(const std::optional<float>& v) { v ? f32(*v) : null(); }
  // An array of texts (a list, a set, the three caption rows).
  template <class Texts>
  void strings(const Texts& v) {
    begin_array();
    for (const auto& s : v) {
      element();
      string(s);
    }
    end_array();
  }
  void path_list(const std::vector<fs::path>& v);

  bool failed() const { return failed_; }

 private:
  bool failed_ = false;
};

// ---- templates ----

template <class Body>
Status TextReader::nested(bool arrays, bool objects, std::string_view expecting, Body&& body) {
  int c = skip_ws();
  if (c < 0) return std::unexpected(peek_syntax("EOF while parsing a value"));
  Status ret;
  if ((c == '[' && arrays) || (c == '{' && objects)) {
    if (auto e = enter(); !e) return e;
    eat();
    ret = body(c == '[');
    leave();
    Status end = c == '[' ? end_seq() : end_map();
    if (ret && !end) ret = end;
  } else {
    ret = std::unexpected(invalid_type(expecting));
  }
  if (!ret) return std::unexpected(fix(ret.error()));
  return ret;
}

template <class F>
Status TextReader::read_seq(F&& element) {
  return nested(true, false, "a sequence", [&](bool) -> Status {
    bool first = true;
    for (;;) {
      auto more = next_element(first);
      if (!more) return std::unexpected(more.error());
      if (!*more) return {};
      if (auto e = element(); !e) return e;
    }
  });
}

template <class F>
Status TextReader::map_entries(F&& entry) {
  bool first = true;
  for (;;) {
    auto key = next_key(first);
    if (!key) return std::unexpected(key.error());
    if (!*key) return {};
    if (auto e = entry(std::move(**key)); !e) return e;
  }
}

template <class F>
Status TextReader::read_map(F&& entry) {
  return nested(false, true, "a map", [&](bool) -> Status {
    return map_entries([&](std::string key) -> Status {
      if (auto e = object_colon(); !e) return e;
      return entry(std::move(key));
    });
  });
}

template <class F>
Status TextReader::read_struct(std::string_view expecting, std::span<const std::string_view> fields,
                               F&& field) {
  return nested(true, true, expecting, [&](bool is_array) -> Status {
    if (is_array) {
      bool first = true;
      for (size_t k = 0; k < fields.size(); ++k) {
        auto more = next_element(first);
        if (!more) return std::unexpected(more.error());
        if (!*more) continue;  // missing trailing values keep their defaults
        if (auto e = field(k); !e) return e;
      }
      return {};
    }
    std::vector<bool> seen(fields.size());
    return map_entries([&](std::string key) -> Status {
      size_t k = 0;
      while (k < fields.size() && fields[k] != key) ++k;
      if (k < fields.size() && seen[k])
        return std::unexpected(custom("duplicate field `" + key + "`"));
      if (auto e = object_colon(); !e) return e;
      if (k == fields.size()) return ignore_value();
      seen[k] = true;
      return field(k);
    });
  });
}

template <class F>
Status ValueReader::read_seq(F&& element) {
  if (!v_->is_array()) return std::unexpected(invalid_type(*v_, "a sequence"));
  size_t number = 0;
  for (const auto& e : *v_) {
    ++number;
    if (auto r = at(e, element); !r)
      return std::unexpected(within(r.error(), std::to_string(number)));
  }
  return {};
}

template <class F>
Status ValueReader::read_map(F&& entry) {
  if (!v_->is_object()) return std::unexpected(invalid_type(*v_, "a map"));
  for (auto it = v_->begin(); it != v_->end(); ++it) {
    std::string key = it.key();
    if (auto r = at(it.value(), [&] { return entry(std::move(key)); }); !r) {
      return std::unexpected(within(r.error(), it.key()));
    }
  }
  return {};
}

template <class F>
Status ValueReader::read_struct(std::string_view expecting,
                                std::span<const std::string_view> fields, F&& field) {
  if (v_->is_array()) {
    const size_t n = v_->size();
    for (size_t k = 0; k < fields.size() && k < n; ++k) {
      if (auto r = at((*v_)[k], [&] { return field(k); }); !r) {
        return std::unexpected(within(r.error(), fields[k]));
      }
    }
    if (n > fields.size()) {
      return std::unexpected(
          custom("invalid length " + std::to_string(n) + ", expected fewer elements in array"));
    }
    return {};
  }
  if (v_->is_object()) {
    for (auto it = v_->begin(); it != v_->end(); ++it) {
      size_t k = 0;
      while (k < fields.size() && fields[k] != it.key()) ++k;
      if (k == fields.size()) continue;
      if (auto r = at(it.value(), [&] { return field(k); }); !r) {
        return std::unexpected(within(r.error(), fields[k]));
      }
    }
    return {};
  }
  return std::unexpected(invalid_type(*v_, expecting));
}

}  // namespace korvel::settings::json
