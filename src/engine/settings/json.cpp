/*
 * Reads settings from JSON text or from an already parsed tree, and writes floats and paths back.
 * TextReader moves one cursor, `i_`, through the text; ValueReader looks at the nlohmann value
 * `v_` points to. Both take enum names through lookup, narrow doubles through to_f32 and word type
 * mismatches alike, so a setting is refused in much the same terms from either source. Failures
 * travel as returned errors: those TextReader finds in the syntax carry a line and column, while
 * those from custom start without a position and can get one from fix. Containers are walked in a
 * fixed order: next_element or next_key leaves the closing bracket unread, and end_seq or end_map
 * consumes it.
 */
#include "engine/settings/json.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

#include "engine/util/text.hpp"

namespace korvel::settings::json {

namespace {

// These texts are shared by the reading and the skipping methods; `at` copies one into the Error
// it builds, so the views themselves are never handed out.
constexpr std::string_view kEofValue = "EOF while parsing a value";
constexpr std::string_view kEofObject = "EOF while parsing an object";
constexpr std::string_view kEofList = "EOF while parsing a list";
constexpr std::string_view kEofString = "EOF while parsing a string";
constexpr std::string_view kExpectedValue = "expected value";
constexpr std::string_view kExpectedIdent = "expected ident";
constexpr std::string_view kExpectedColon = "expected `:`";
constexpr std::string_view kListCommaOrEnd = "expected `,` or `]`";
constexpr std::string_view kObjectCommaOrEnd = "expected `,` or `}`";
constexpr std::string_view kKeyMustBeString = "key must be a string";
constexpr std::string_view kTrailingComma = "trailing comma";
constexpr std::string_view kTrailingCharacters = "trailing characters";
constexpr std::string_view kInvalidEscape = "invalid escape";
constexpr std::string_view kInvalidNumber = "invalid number";
constexpr std::string_view kOutOfRange = "number out of range";
// Also reported when a trailing half (DC00 to DFFF) comes first, or when the second escape of a
// pair is not a trailing half.
constexpr std::string_view kLoneSurrogate = "lone leading surrogate in hex escape";
constexpr std::string_view kEndOfHexEscape = "unexpected end of hex escape";
constexpr std::string_view kControlChar =
    "control character (\\u0000-\\u001F) found while parsing a string";
constexpr std::string_view kRecursion = "recursion limit exceeded";

// Layout of the shortest round-trip digits: plain notation for moderate exponents, otherwise
// "1e39" / "1.5e-7". `fixed_max` and `small_min` are the exponent bounds of the plain form.
std::string layout(std::string_view sci, int fixed_max, int small_min) {
  // `sci` is std::to_chars scientific output: [-]d[.ddd]e(+|-)XX
  std::string out;
  // `p` is where the digits start: 1 after a minus sign, which is already in `out`, else 0.
  size_t p = 0;
  if (sci[0] == '-') {
    out += '-';
    p = 1;
  }
  size_t e = sci.find('e');
  std::string digits;
  for (size_t q = p; q < e; ++q) {
    if (sci[q] != '.') digits += sci[q];
  }
  // atoi needs a terminated string, which a string_view does not promise, hence the copy; it
  // accepts the sign, so "+03" gives 3 and "-07" gives -7.
  int exp10 = std::atoi(std::string(sci.substr(e + 1)).c_str());
  // Zero has no meaningful exponent and is settled here; the sign is already in `out`, so negative
  // zero becomes "-0.0".
  if (digits == "0") return out + "0.0";
  const int length = static_cast<int>(digits.size());
  const int kk = exp10 + 1;  // 10^(kk-1) <= v < 10^kk
  // The digits read as a whole number times 10^k give the value: 1234.5 has digits "12345", kk = 4
  // and k = -1.
  const int k = kk - length;
  // Whole numbers: the missing zeros are appended, then ".0" so that the text still reads back as
  // a float. 1500 has digits "15", kk = 4 and k = 2, which gives "1500.0".
  if (k >= 0 && kk <= fixed_max) {
    out += digits;
    out.append(static_cast<size_t>(k), '0');
    out += ".0";
  } else if (kk > 0 && kk <= fixed_max) {
    // The decimal point falls inside the digits: "12345" with kk = 4 splits into "1234" and "5",
    // giving "1234.5".
    out += digits.substr(0, static_cast<size_t>(kk));
    out += '.';
    out += digits.substr(static_cast<size_t>(kk));
  } else if (kk > small_min && kk <= 0) {
    // Small values get -kk zeros after the point: 0.001 has digit "1" and kk = -2, giving "0.001".
    out += "0.";
    out.append(static_cast<size_t>(-kk), '0');
    out += digits;
  } else if (length == 1) {
    // A single digit takes no decimal point: 1e39 has kk = 40 and is written "1e39", without the
    // plus sign to_chars put there.
    out += digits;
    out += 'e';
    out += std::to_string(kk - 1);
  } else {
    out += digits[0];
    out += '.';
    out += digits.substr(1);
    out += 'e';
    out += std::to_string(kk - 1);
  }
  return out;
}

// Names a number for a type error. A float goes through format_f64, so 1.0 shows as `1.0` and
// cannot be mistaken for the integer `1`.
std::string unexpected(const Number& n) {
  switch (n.kind) {
    case Number::Unsigned:
      return fmt::format("integer `{}`", n.u);
    case Number::Signed:
      return fmt::format("integer `{}`", n.i);
    case Number::Float:
      return fmt::format("floating point `{}`", format_f64(n.f));
  }
  return {};
}

Error invalid_type_error(std::string_view found, std::string_view expecting) {
  return custom(fmt::format("invalid type: {}, expected {}", found, expecting));
}

// The list of accepted names changes its wording with its length: "`a`", "`a` or `b`", or "one of
// `a`, `b`, `c`".
Error unknown_variant(std::string_view name, const EnumNames& names) {
  std::string expected;
  if (names.names.size() == 1) {
    expected = fmt::format("`{}`", names.names[0]);
  } else if (names.names.size() == 2) {
    expected = fmt::format("`{}` or `{}`", names.names[0], names.names[1]);
  } else {
    expected = "one of ";
    for (size_t i = 0; i < names.names.size(); ++i) {
      if (i) expected += ", ";
      expected += fmt::format("`{}`", names.names[i]);
    }
  }
  return custom(fmt::format("unknown variant `{}`, expected {}", name, expected));
}

// Names are matched exactly, case included, and the first match wins. `values` is indexed with the
// position found in `names`, so the two must run in parallel.
std::expected<int, Error> lookup(const EnumNames& names, std::string_view name) {
  for (size_t i = 0; i < names.names.size(); ++i) {
    if (names.names[i] == name) return names.values[i];
  }
  return std::unexpected(unknown_variant(name, names));
}

// Writes one code point as one to four UTF-8 bytes: U+20AC takes the three-byte branch and becomes
// E2 82 AC. Surrogates are not checked here; parse_escape refuses or combines them before calling.
void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Returns -1 for anything that is not a hex digit, which hex4 turns into an invalid escape.
int hex_value(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The character a one-letter escape stands for, or -1.
int simple_escape(int c) {
  // The two strings correspond by position: 'n' is at index 5 of kFrom and the newline at index 5
  // of kTo. A new escape must be added to both at the same place. Negative input, the end of the
  // text, is sorted out before the search.
  constexpr std::string_view kFrom = "\"\\/bfnrt", kTo = "\"\\/\b\f\n\r\t";
  size_t at = c >= 0 ? kFrom.find(static_cast<char>(c)) : std::string_view::npos;
  return at == std::string_view::npos ? -1 : static_cast<unsigned char>(kTo[at]);
}

bool is_digit(int c) {
  return c >= '0' && c <= '9';
}

// A double narrowed to the nearest float; beyond the float range it becomes infinite.
float to_f32(double d) {
  constexpr double kLimit = 3.4028235677973366e38;  // halfway between FLT_MAX and 2^128
  // Converting a double that lies beyond the float range is undefined in C++, so such values are
  // turned into infinity by hand. NaN and infinities fail the isfinite test and go through the
  // plain cast.
  if (std::isfinite(d) && std::fabs(d) >= kLimit) {
    return d > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
  }
  return static_cast<float>(d);
}

}  // namespace

std::string format_f64(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  return layout(std::string_view(buf, static_cast<size_t>(r.ptr - buf)), 16, -5);
}

// Formats from the float itself, not from a widened double, so 0.1f gives "0.1" and not the longer
// digits of its double value. With bounds 13 and -6, 1e12 is plain and 1e13 is "1e13"; 0.000001 is
// plain and 1e-7 is "1e-7".
std::string format_f32(float v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  return layout(std::string_view(buf, static_cast<size_t>(r.ptr - buf)), 13, -6);
}

Error custom(std::string msg) {
  return Error{std::move(msg), 0, 0};
}

// Builds the path to the failing setting from the inside out: an error already marked "b" and
// passed through within(…, "a") becomes "a › b". The path is kept apart from the message, and
// text() does not print it.
Error within(Error error, std::string_view name) {
  error.setting =
      error.setting.empty() ? std::string(name) : fmt::format("{} \u203A {}", name, error.setting);
  return error;
}

std::string Error::text() const {
  if (line == 0) return message;
  return fmt::format("{} at line {} column {}", message, line, column);
}

// ---------------------------------------------------------------------------------------------
// TextReader

Error TextReader::at(size_t index, std::string_view code) const {
  // Lines count from 1 and columns are the bytes since the last newline, so an index just after a
  // newline gives column 0. A multi-byte character counts once per byte. The scan restarts at the
  // beginning of the text, a cost paid when an error is built; an index past the end stops at the
  // end.
  size_t line = 1, column = 0;
  for (size_t k = 0; k < index && k < s_.size(); ++k) {
    if (s_[k] == '\n') {
      ++line;
      column = 0;
    } else {
      ++column;
    }
  }
  return Error{std::string(code), line, column};
}

// Gives a position to an error that has none, taken from where the cursor stands now, so call it
// before reading further. An error that already has a line keeps it, since that is closer to the
// cause.
Error TextReader::fix(Error e) const {
  if (e.line != 0) return e;
  Error p = at(i_, "");
  e.line = p.line;
  e.column = p.column;
  return e;
}

// Returns the next significant character without consuming it, or a negative value at the end;
// callers decide on it and then call eat().
int TextReader::skip_ws() {
  for (;;) {
    int c = peek();
    if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
      eat();
    } else {
      return c;
    }
  }
}

// `depth_` counts down the levels still allowed and the one that reaches 0 is refused: a count of
// 3 admits two levels open at once.
Status TextReader::enter() {
  if (--depth_ == 0) return std::unexpected(peek_syntax(kRecursion));
  return {};
}

// The caller has consumed the first letter, so `rest` is "ull" for null. What follows the word is
// not examined: "nullx" passes here and fails when the next token is read.
Status TextReader::parse_ident(std::string_view rest) {
  for (char expected : rest) {
    int c = next();
    if (c < 0) return std::unexpected(syntax(kEofValue));
    if (c != static_cast<unsigned char>(expected)) return std::unexpected(syntax(kExpectedIdent));
  }
  return {};
}

std::expected<uint16_t, Error> TextReader::hex4() {
  // With fewer than four bytes left the escape is treated as an unfinished string, whatever those
  // bytes are, and the cursor goes to the end so that the error points there.
  if (i_ + 4 > s_.size()) {
    i_ = s_.size();
    return std::unexpected(syntax(kEofString));
  }
  uint16_t n = 0;
  for (int k = 0; k < 4; ++k) {
    int v = hex_value(static_cast<unsigned char>(s_[i_]));
    // The cursor moves before the digit is judged, so the reported position takes in the bad
    // character.
    ++i_;
    if (v < 0) return std::unexpected(syntax(kInvalidEscape));
    n = static_cast<uint16_t>((n << 4) + v);
  }
  return n;
}

Status TextReader::parse_escape(std::string& out) {
  int c = next();
  if (c < 0) return std::unexpected(syntax(kEofString));
  if (int e = simple_escape(c); e >= 0) {
    out += static_cast<char>(e);
    return {};
  }
  if (c != 'u') return std::unexpected(syntax(kInvalidEscape));
  auto n1 = hex4();
  if (!n1) return std::unexpected(n1.error());
  uint32_t cp = *n1;
  if (cp >= 0xDC00 && cp <= 0xDFFF) return std::unexpected(syntax(kLoneSurrogate));
  if (cp >= 0xD800 && cp <= 0xDBFF) {
    int b = next();
    if (b < 0) return std::unexpected(syntax(kEofString));
    if (b != '\\') return std::unexpected(syntax(kEndOfHexEscape));
    int u = next();
    if (u < 0) return std::unexpected(syntax(kEofString));
    if (u != 'u') return std::unexpected(syntax(kEndOfHexEscape));
    auto n2 = hex4();
    if (!n2) return std::unexpected(n2.error());
    if (*n2 < 0xDC00 || *n2 > 0xDFFF) return std::unexpected(syntax(kLoneSurrogate));
    cp = (((cp - 0xD800) << 10) | (*n2 - 0xDC00)) + 0x10000;
  }
  append_utf8(out, cp);
  return {};
}

// After the opening quote.
Status TextReader::parse_str(std::string& out) {
  // The text is built directly in `out`, so after a failure it holds the part decoded so far, not
  // its old value.
  out.clear();
  for (;;) {
    size_t start = i_;
    while (i_ < s_.size()) {
      // The unsigned type matters: with a signed char, bytes from 0x80 up would be negative, count
      // as below 0x20, and end the run as control characters. As it stands, UTF-8 bytes are copied
      // unchanged.
      unsigned char c = static_cast<unsigned char>(s_[i_]);
      if (c == '"' || c == '\\' || c < 0x20) break;
      ++i_;
    }
    // A run of ordinary bytes is copied in one piece; it may be empty, as between two adjacent
    // escapes.
    out.append(s_.substr(start, i_ - start));
    if (i_ == s_.size()) return std::unexpected(syntax(kEofString));
    unsigned char c = static_cast<unsigned char>(s_[i_]);
    if (c == '"') {
      ++i_;
      return {};
    }
    if (c == '\\') {
      ++i_;
      if (auto e = parse_escape(out); !e) return e;
      continue;
    }
    ++i_;
    return std::unexpected(syntax(kControlChar));
  }
}

Status TextReader::ignore_escape() {
  int c = next();
  if (c < 0) return std::unexpected(syntax(kEofString));
  if (simple_escape(c) >= 0) return {};
  if (c != 'u') return std::unexpected(syntax(kInvalidEscape));
  // The code point is not checked in a skipped string, only consumed.
  if (auto n = hex4(); !n) return std::unexpected(n.error());
  return {};
}

Status TextReader::ignore_str() {
  for (;;) {
    while (i_ < s_.size()) {
      unsigned char c = static_cast<unsigned char>(s_[i_]);
      if (c == '"' || c == '\\' || c < 0x20) break;
      ++i_;
    }
    if (i_ == s_.size()) return std::unexpected(syntax(kEofString));
    unsigned char c = static_cast<unsigned char>(s_[i_]);
    if (c == '"') {
      ++i_;
      return {};
    }
    if (c == '\\') {
      ++i_;
      if (auto e = ignore_escape(); !e) return e;
      continue;
    }
    return std::unexpected(syntax(kControlChar));
  }
}

Status TextReader::ignore_number() {
  // At the end of the text 0 stands in for a character, so a lone "-" is reported as an invalid
  // number, where parse_number reports the end of the text.
  int c = peek() < 0 ? 0 : next();
  if (c == '0') {
    // A leading zero must stand alone before the point or exponent: "0.5" passes, "05" does not.
    if (is_digit(peek_or_null())) return std::unexpected(peek_syntax(kInvalidNumber));
  } else if (c >= '1' && c <= '9') {
    while (is_digit(peek_or_null())) eat();
  } else {
    return std::unexpected(syntax(kInvalidNumber));
  }
  if (peek_or_null() == '.') {
    eat();
    bool digit = false;
    while (is_digit(peek_or_null())) {
      eat();
      digit = true;
    }
    if (!digit) return std::unexpected(peek_syntax(kInvalidNumber));
  }
  if (peek_or_null() == 'e' || peek_or_null() == 'E') {
    eat();
    if (peek_or_null() == '+' || peek_or_null() == '-') eat();
    int d = peek() < 0 ? 0 : next();
    if (!is_digit(d)) return std::unexpected(syntax(kInvalidNumber));
    while (is_digit(peek_or_null())) eat();
  }
  return {};
}

// Skips one well-formed value of any kind and depth (no nesting limit: nothing is kept).
Status TextReader::ignore_value() {
  // One entry per open container, holding its opening bracket. Keeping them in a vector instead of
  // recursing means deep nesting uses heap memory, not the call stack. For {"a":[1,2]} it grows to
  // '{', '[' and shrinks back to empty, which ends the skip.
  std::vector<char> frames;
  for (;;) {
    int c = skip_ws();
    bool opened = false;
    switch (c) {
      case -1:
        return std::unexpected(peek_syntax(kEofValue));
      case 'n':
        eat();
        if (auto e = parse_ident("ull"); !e) return e;
        break;
      case 't':
        eat();
        if (auto e = parse_ident("rue"); !e) return e;
        break;
      case 'f':
        eat();
        if (auto e = parse_ident("alse"); !e) return e;
        break;
      case '-':
        eat();
        if (auto e = ignore_number(); !e) return e;
        break;
      case '"':
        eat();
        if (auto e = ignore_str(); !e) return e;
        break;
      case '[':
      case '{':
        frames.push_back(static_cast<char>(c));
        eat();
        opened = true;
        break;
      default:
        if (is_digit(c)) {
          if (auto e = ignore_number(); !e) return e;
          break;
        }
        return std::unexpected(peek_syntax(kExpectedValue));
    }
    // A plain value outside any container is complete here; a bracket just opened is in `frames`
    // and goes on.
    if (frames.empty()) return {};
    // No comma may come directly after an opening bracket. In "[,1]" the comma is therefore left
    // in place and refused as a value at the top of the outer loop.
    bool accept_comma = !opened;
    // Close finished containers, then find where the next value starts.
    for (;;) {
      char frame = frames.back();
      int d = skip_ws();
      if (d == ',' && accept_comma) {
        eat();
        break;
      }
      if ((d == ']' && frame == '[') || (d == '}' && frame == '{')) {
        eat();
        frames.pop_back();
        if (frames.empty()) return {};
        // The container just closed is itself a finished value of its parent, so a comma may
        // follow it.
        accept_comma = true;
        continue;
      }
      if (d < 0) return std::unexpected(peek_syntax(frame == '[' ? kEofList : kEofObject));
      // A value has ended and neither a comma nor the matching bracket follows; this also catches
      // a wrong closing bracket, as in "[1}".
      if (accept_comma) {
        return std::unexpected(peek_syntax(frame == '[' ? kListCommaOrEnd : kObjectCommaOrEnd));
      }
      break;
    }
    // Inside an object the key and colon are consumed here, so the outer loop starts at a value in
    // both kinds of container.
    if (frames.back() == '{') {
      int d = skip_ws();
      if (d < 0) return std::unexpected(peek_syntax(kEofObject));
      if (d != '"') return std::unexpected(peek_syntax(kKeyMustBeString));
      eat();
      if (auto e = ignore_str(); !e) return e;
      d = skip_ws();
      if (d < 0) return std::unexpected(peek_syntax(kEofObject));
      if (d != ':') return std::unexpected(peek_syntax(kExpectedColon));
      eat();
    }
  }
}

// After an optional '-' (consumed by the caller when `positive` is false).
std::expected<Number, Error> TextReader::parse_number(bool positive) {
  // The start includes the minus sign the caller consumed, because strtod later needs the signed
  // text.
  const size_t start = positive ? i_ : i_ - 1;
  int c = next();
  if (c < 0) return std::unexpected(syntax(kEofValue));
  uint64_t sig = 0;
  bool overflow = false;
  if (c == '0') {
    if (is_digit(peek_or_null())) return std::unexpected(peek_syntax(kInvalidNumber));
  } else if (c >= '1' && c <= '9') {
    sig = static_cast<uint64_t>(c - '0');
    while (is_digit(peek_or_null())) {
      uint64_t d = static_cast<uint64_t>(peek_or_null() - '0');
      eat();
      // Tests before multiplying, so `sig` never wraps. 18446744073709551615 still fits; with a
      // final 6 the limit is (max - 6) / 10 = 1844674407370955160, the 1844674407370955161
      // gathered so far exceeds it, and the number is read as a float instead.
      if (!overflow && sig > (std::numeric_limits<uint64_t>::max() - d) / 10) overflow = true;
      if (!overflow) sig = sig * 10 + d;
    }
  } else {
    return std::unexpected(syntax(kInvalidNumber));
  }
  bool is_float = overflow;
  if (peek_or_null() == '.') {
    eat();
    bool digit = false;
    while (is_digit(peek_or_null())) {
      eat();
      digit = true;
    }
    if (!digit) {
      return std::unexpected(peek_syntax(peek() < 0 ? kEofValue : kInvalidNumber));
    }
    is_float = true;
  }
  if (peek_or_null() == 'e' || peek_or_null() == 'E') {
    eat();
    if (peek_or_null() == '+' || peek_or_null() == '-') eat();
    int d = next();
    if (d < 0) return std::unexpected(syntax(kEofValue));
    if (!is_digit(d)) return std::unexpected(syntax(kInvalidNumber));
    while (is_digit(peek_or_null())) eat();
    is_float = true;
  }
  Number n;
  // Fractions, exponents and integers too long for 64 bits are converted again from their text,
  // since `sig` holds no fraction or exponent. A result too large for a double, such as 1e400, is
  // an error, not infinity.
  if (is_float) {
    std::string text(s_.substr(start, i_ - start));
    double v = std::strtod(text.c_str(), nullptr);
    if (std::isinf(v)) return std::unexpected(syntax(kOutOfRange));
    n.kind = Number::Float;
    n.f = v;
  } else if (positive) {
    n.kind = Number::Unsigned;
    n.u = sig;
  } else if (sig == 0 || sig > (uint64_t{1} << 63)) {
    // Negative zero stays a float because an integer would lose its sign. Magnitudes above 2^63 do
    // not fit int64_t and become floats too.
    n.kind = Number::Float;
    n.f = -static_cast<double>(sig);
  } else {
    n.kind = Number::Signed;
    // Negating as unsigned also covers the lowest value: for 2^63, 0 - sig is again 2^63, which
    // converts to the minimum of int64_t, while negating it as a signed number would overflow.
    n.i = static_cast<int64_t>(0 - sig);
  }
  return n;
}

// Describes the value found where another type was wanted. Scalars are read in full, so a
// malformed one such as "trux" yields its own syntax error instead of a type mismatch; for a list
// or object the opening bracket is enough and stays unread. Call it with the cursor on the first
// character of the value.
Error TextReader::invalid_type(std::string_view expecting) {
  std::string found;
  switch (peek_or_null()) {
    case 'n':
      eat();
      if (auto e = parse_ident("ull"); !e) return e.error();
      found = "null";
      break;
    case 't':
      eat();
      if (auto e = parse_ident("rue"); !e) return e.error();
      found = "boolean `true`";
      break;
    case 'f':
      eat();
      if (auto e = parse_ident("alse"); !e) return e.error();
      found = "boolean `false`";
      break;
    case '-': {
      eat();
      auto n = parse_number(false);
      if (!n) return n.error();
      found = unexpected(*n);
      break;
    }
    case '"': {
      eat();
      std::string s;
      if (auto e = parse_str(s); !e) return e.error();
      found = "string " + text::quoted(s);
      break;
    }
    case '[':
      found = "sequence";
      break;
    case '{':
      found = "map";
      break;
    default:
      if (is_digit(peek_or_null())) {
        auto n = parse_number(true);
        if (!n) return n.error();
        found = unexpected(*n);
        break;
      }
      return peek_syntax(kExpectedValue);
  }
  return fix(invalid_type_error(found, expecting));
}

Status TextReader::read_bool(bool& out) {
  int c = skip_ws();
  if (c < 0) return std::unexpected(peek_syntax(kEofValue));
  if (c == 't' || c == 'f') {
    eat();
    if (auto e = parse_ident(c == 't' ? "rue" : "alse"); !e) return e;
    out = c == 't';
    return {};
  }
  return std::unexpected(invalid_type("a boolean"));
}

Status TextReader::read_string(std::string& out, std::string_view expecting) {
  int c = skip_ws();
  if (c < 0) return std::unexpected(peek_syntax(kEofValue));
  if (c != '"') return std::unexpected(invalid_type(expecting));
  eat();
  return parse_str(out);
}

// Accepts whole numbers from 0 to `max`. With a maximum of 255, 300 and -1 are invalid values,
// while 1.0 is an invalid type because any number with a fraction or exponent arrives as a float.
// "-0" is refused the same way, as parse_number makes it a float. `out` is written on success
// alone.
Status TextReader::unsigned_value(uint64_t max, std::string_view expecting, uint64_t& out) {
  int c = skip_ws();
  if (c < 0) return std::unexpected(peek_syntax(kEofValue));
  std::expected<Number, Error> n;
  if (c == '-') {
    eat();
    n = parse_number(false);
  } else if (is_digit(c)) {
    n = parse_number(true);
  } else {
    return std::unexpected(invalid_type(expecting));
  }
  if (!n) return std::unexpected(n.error());
  switch (n->kind) {
    case Number::Unsigned:
      if (n->u > max) {
        return std::unexpected(
            fix(custom(fmt::format("invalid value: integer `{}`, expected {}", n->u, expecting))));
      }
      out = n->u;
      return {};
    case Number::Signed:
      return std::unexpected(
          fix(custom(fmt::format("invalid value: integer `{}`, expected {}", n->i, expecting))));
    case Number::Float:
      return std::unexpected(fix(invalid_type_error(unexpected(*n), expecting)));
  }
  return {};
}

// null empties the optional. Integers are accepted as well, so 2 and 2.0 give the same result, and
// a number beyond the float range becomes infinity in to_f32 without an error.
Status TextReader::read_opt_f32(std::optional<float>& out) {
  int c = skip_ws();
  if (c == 'n') {
    eat();
    if (auto e = parse_ident("ull"); !e) return e;
    out.reset();
    return {};
  }
  if (c < 0) return std::unexpected(peek_syntax(kEofValue));
  std::expected<Number, Error> n;
  if (c == '-') {
    eat();
    n = parse_number(false);
  } else if (is_digit(c)) {
    n = parse_number(true);
  } else {
    return std::unexpected(invalid_type("f32"));
  }
  if (!n) return std::unexpected(n.error());
  switch (n->kind) {
    case Number::Unsigned:
      out = static_cast<float>(n->u);
      break;
    case Number::Signed:
      out = static_cast<float>(n->i);
      break;
    case Number::Float:
      out = to_f32(n->f);
      break;
  }
  return {};
}

// An enum value comes as a plain string or as an object with that name as its one key and null as
// its value. `out` is set after the whole form has been read, so a failure leaves it alone.
Status TextReader::read_enum(const EnumNames& names, int& out) {
  int c = skip_ws();
  if (c == '"') {
    eat();
    std::string name;
    if (auto e = parse_str(name); !e) return e;
    auto v = lookup(names, name);
    if (!v) return std::unexpected(fix(v.error()));
    out = *v;
    return {};
  }
  if (c == '{') {
    if (auto e = enter(); !e) return e;
    eat();
    // The one key names the value; its value must be null.
    int k = skip_ws();
    if (k < 0) return std::unexpected(peek_syntax(kEofValue));
    if (k != '"') return std::unexpected(invalid_type("variant identifier"));
    eat();
    std::string name;
    if (auto e = parse_str(name); !e) return e;
    // The name is looked up before the value behind it is read, so an unknown name is the error
    // reported even if that value is wrong too.
    auto v = lookup(names, name);
    if (!v) return std::unexpected(fix(v.error()));
    if (auto e = object_colon(); !e) return e;
    int u = skip_ws();
    if (u < 0) return std::unexpected(peek_syntax(kEofValue));
    if (u == 'n') {
      eat();
      if (auto e = parse_ident("ull"); !e) return e;
    } else {
      return std::unexpected(invalid_type("unit"));
    }
    leave();
    int end = skip_ws();
    if (end == '}') {
      eat();
      out = *v;
      return {};
    }
    // Anything but the closing brace is refused here, including a comma that would begin a second
    // key.
    return std::unexpected(syntax(end < 0 ? kEofObject : kExpectedValue));
  }
  if (c < 0) return std::unexpected(peek_syntax(kEofValue));
  return std::unexpected(peek_syntax(kExpectedValue));
}

// The strings go into a local array and reach `out` once the whole list has been accepted, so a
// failure never leaves a mix of old and new rows.
Status TextReader::read_string3(std::array<std::string, 3>& out) {
  std::array<std::string, 3> rows;
  auto st = nested(true, false, "an array of length 3", [&](bool) -> Status {
    bool first = true;
    for (size_t count = 0; count < 3; ++count) {
      auto more = next_element(first);
      if (!more) return std::unexpected(more.error());
      if (!*more) {
        // `count` is the number of strings already read: a list of two fails with "invalid length
        // 2". The error has no position yet.
        return std::unexpected(
            custom(fmt::format("invalid length {}, expected an array of length 3", count)));
      }
      if (auto e = read_string(rows[count]); !e) return e;
    }
    return {};
  });
  if (st) out = std::move(rows);
  return st;
}

// Expects the end of a list whose wanted elements have been read. After a comma it looks one token
// further to tell "[1,]", a trailing comma, from "[1,2]" with an element too many, reported as
// trailing characters.
Status TextReader::end_seq() {
  int c = skip_ws();
  if (c == ']') {
    eat();
    return {};
  }
  if (c == ',') {
    eat();
    if (skip_ws() == ']') return std::unexpected(peek_syntax(kTrailingComma));
    return std::unexpected(peek_syntax(kTrailingCharacters));
  }
  if (c < 0) return std::unexpected(peek_syntax(kEofList));
  return std::unexpected(peek_syntax(kTrailingCharacters));
}

// Unlike end_seq, this reports any comma as a trailing one without looking at what follows.
Status TextReader::end_map() {
  int c = skip_ws();
  if (c == '}') {
    eat();
    return {};
  }
  if (c == ',') return std::unexpected(peek_syntax(kTrailingComma));
  if (c < 0) return std::unexpected(peek_syntax(kEofObject));
  return std::unexpected(peek_syntax(kTrailingCharacters));
}

Status TextReader::object_colon() {
  int c = skip_ws();
  if (c == ':') {
    eat();
    return {};
  }
  if (c < 0) return std::unexpected(peek_syntax(kEofObject));
  return std::unexpected(peek_syntax(kExpectedColon));
}

// Returns true with the cursor on the first character of the next element and false at the closing
// bracket. `first` belongs to the caller: it starts as true for each list and is cleared here,
// after which a comma is required between elements.
std::expected<bool, Error> TextReader::next_element(bool& first) {
  int c = skip_ws();
  if (c == ']') return false;
  if (c == ',' && !first) {
    eat();
    c = skip_ws();
  } else if (c >= 0) {
    if (!first) return std::unexpected(peek_syntax(kListCommaOrEnd));
    first = false;
  } else {
    return std::unexpected(peek_syntax(kEofList));
  }
  // A bracket can be seen here just after a comma, since the one ending the list was handled at
  // the top.
  if (c == ']') return std::unexpected(peek_syntax(kTrailingComma));
  if (c < 0) return std::unexpected(peek_syntax(kEofValue));
  return true;
}

// Consumes the key but not the colon, so object_colon has to follow before the value is read. An
// empty optional means the closing brace was reached; an empty key "" is still a key and comes
// back as a present, empty string.
std::expected<std::optional<std::string>, Error> TextReader::next_key(bool& first) {
  int c = skip_ws();
  if (c == '}') return std::optional<std::string>();
  if (c == ',' && !first) {
    eat();
    c = skip_ws();
  } else if (c >= 0) {
    if (!first) return std::unexpected(peek_syntax(kObjectCommaOrEnd));
    first = false;
  } else {
    return std::unexpected(peek_syntax(kEofObject));
  }
  if (c == '"') {
    eat();
    std::string key;
    if (auto e = parse_str(key); !e) return std::unexpected(e.error());
    return std::optional<std::string>(std::move(key));
  }
  if (c == '}') return std::unexpected(peek_syntax(kTrailingComma));
  if (c < 0) return std::unexpected(peek_syntax(kEofValue));
  return std::unexpected(peek_syntax(kKeyMustBeString));
}

// Call it after the outermost value: whitespace may follow, anything else is an error.
Status TextReader::end() {
  if (skip_ws() >= 0) return std::unexpected(peek_syntax(kTrailingCharacters));
  return {};
}

Status TextReader::read_value(nlohmann::json& out) {
  return read_value_at(out);
}

// Builds a tree by calling itself for the elements of lists and objects. `out` is filled as
// reading goes on, so after a failure its content is partial and should not be used.
Status TextReader::read_value_at(nlohmann::json& out) {
  int c = skip_ws();
  switch (c) {
    case -1:
      return std::unexpected(peek_syntax(kEofValue));
    case 'n':
      eat();
      out = nullptr;
      return parse_ident("ull");
    case 't':
      eat();
      out = true;
      return parse_ident("rue");
    case 'f':
      eat();
      out = false;
      return parse_ident("alse");
    case '"': {
      eat();
      std::string s;
      if (auto e = parse_str(s); !e) return e;
      out = std::move(s);
      return {};
    }
    case '[': {
      out = nlohmann::json::array();
      nlohmann::json& arr = out;
      return read_seq([&]() -> Status {
        nlohmann::json v;
        if (auto e = read_value_at(v); !e) return e;
        arr.push_back(std::move(v));
        return {};
      });
    }
    case '{': {
      out = nlohmann::json::object();
      nlohmann::json& obj = out;
      return read_map([&](std::string key) -> Status {
        nlohmann::json v;
        if (auto e = read_value_at(v); !e) return e;
        // Assigning through the key means that a key repeated in one object keeps its last value.
        obj[key] = std::move(v);
        return {};
      });
    }
    default:
      break;
  }
  std::expected<Number, Error> n;
  if (c == '-') {
    eat();
    n = parse_number(false);
  } else if (is_digit(c)) {
    n = parse_number(true);
  } else {
    return std::unexpected(peek_syntax(kExpectedValue));
  }
  if (!n) return std::unexpected(n.error());
  // The three number kinds stay distinct in the tree, which ValueReader relies on to tell integers
  // from floats. Integers from 0 up are stored as unsigned.
  switch (n->kind) {
    case Number::Unsigned:
      out = n->u;
      break;
    case Number::Signed:
      out = n->i;
      break;
    case Number::Float:
      out = n->f;
      break;
  }
  return {};
}

// ---------------------------------------------------------------------------------------------
// ValueReader

Error ValueReader::invalid_type(const nlohmann::json& v, std::string_view expecting) const {
  std::string found;
  switch (v.type()) {
    case nlohmann::json::value_t::null:
      found = "null";
      break;
    case nlohmann::json::value_t::boolean:
      found = v.get<bool>() ? "boolean `true`" : "boolean `false`";
      break;
    case nlohmann::json::value_t::number_unsigned:
      found = fmt::format("integer `{}`", v.get<uint64_t>());
      break;
    case nlohmann::json::value_t::number_integer:
      found = fmt::format("integer `{}`", v.get<int64_t>());
      break;
    case nlohmann::json::value_t::number_float:
      found = fmt::format("floating point `{}`", format_f64(v.get<double>()));
      break;
    case nlohmann::json::value_t::string:
      found = "string " + text::quoted(v.get_ref<const std::string&>());
      break;
    case nlohmann::json::value_t::array:
      found = "sequence";
      break;
    case nlohmann::json::value_t::object:
      found = "map";
      break;
    default:
      found = "value";
      break;
  }
  return invalid_type_error(found, expecting);
}

Status ValueReader::read_bool(bool& out) {
  if (!v_->is_boolean()) return std::unexpected(invalid_type(*v_, "a boolean"));
  out = v_->get<bool>();
  return {};
}

Status ValueReader::read_string(std::string& out, std::string_view expecting) {
  if (!v_->is_string()) return std::unexpected(invalid_type(*v_, expecting));
  out = v_->get<std::string>();
  return {};
}

Status ValueReader::unsigned_value(uint64_t max, std::string_view expecting, uint64_t& out) {
  uint64_t u = 0;
  // The order of the tests matters: nlohmann's is_number_integer is true for unsigned numbers too,
  // and reading one above the int64_t range as signed would give a wrong value.
  if (v_->is_number_unsigned()) {
    u = v_->get<uint64_t>();
  } else if (v_->is_number_integer()) {
    int64_t i = v_->get<int64_t>();
    // A signed number can still be 0 or more, for instance in a tree built in code from an int, so
    // the sign is tested, not the kind.
    if (i < 0) {
      return std::unexpected(
          custom(fmt::format("invalid value: integer `{}`, expected {}", i, expecting)));
    }
    u = static_cast<uint64_t>(i);
  } else {
    return std::unexpected(invalid_type(*v_, expecting));
  }
  if (u > max) {
    return std::unexpected(
        custom(fmt::format("invalid value: integer `{}`, expected {}", u, expecting)));
  }
  out = u;
  return {};
}

Status ValueReader::read_opt_f32(std::optional<float>& out) {
  if (v_->is_null()) {
    out.reset();
    return {};
  }
  if (v_->is_number_unsigned()) {
    out = static_cast<float>(v_->get<uint64_t>());
  } else if (v_->is_number_integer()) {
    out = static_cast<float>(v_->get<int64_t>());
  } else if (v_->is_number_float()) {
    // Uses the same narrowing as the text reader, so a number gives the same float from either
    // source.
    out = to_f32(v_->get<double>());
  } else {
    return std::unexpected(invalid_type(*v_, "f32"));
  }
  return {};
}

Status ValueReader::read_enum(const EnumNames& names, int& out) {
  std::string name;
  const nlohmann::json* unit = nullptr;
  if (v_->is_object()) {
    // Exactly one key is required, which also makes begin() valid below: an empty object is
    // refused here.
    if (v_->size() != 1) {
      return std::unexpected(custom("invalid value: map, expected map with a single key"));
    }
    name = v_->begin().key();
    unit = &v_->begin().value();
  } else if (v_->is_string()) {
    name = v_->get<std::string>();
  } else {
    return std::unexpected(invalid_type(*v_, "string or map"));
  }
  auto v = lookup(names, name);
  if (!v) return std::unexpected(v.error());
  // `unit` stays null for the plain string form, which has no value to check. As in the text
  // reader, an unknown name is reported before a wrong value.
  if (unit && !unit->is_null()) return std::unexpected(invalid_type(*unit, "unit"));
  out = *v;
  return {};
}

Status ValueReader::read_string3(std::array<std::string, 3>& out) {
  if (!v_->is_array()) return std::unexpected(invalid_type(*v_, "an array of length 3"));
  std::array<std::string, 3> rows;
  const size_t n = v_->size();
  for (size_t k = 0; k < 3; ++k) {
    if (k >= n) {
      return std::unexpected(
          custom(fmt::format("invalid length {}, expected an array of length 3", k)));
    }
    // read_string takes its input from `v_`, so the element is passed through `at` instead of
    // being read directly.
    if (auto r = at((*v_)[k], [&] { return read_string(rows[k]); }); !r) return r;
  }
  // Checked after the first three elements, so a wrong type among them is reported before the
  // excess length. Five strings give "invalid length 5".
  if (n > 3) {
    return std::unexpected(
        custom(fmt::format("invalid length {}, expected fewer elements in array", n)));
  }
  out = std::move(rows);
  return {};
}

// ---------------------------------------------------------------------------------------------
// Writer

void Writer::f32(float v) {
  // JSON has no notation for NaN or infinity, so null takes their place; read_opt_f32 reads null
  // as an empty optional.
  if (!std::isfinite(v)) {
    null();
    return;
  }
  number_text(format_f32(v));
}

void Writer::path(const fs::path& p) {
  // JSON text is UTF-8, while a file name on a POSIX system can hold other bytes. Such a path sets
  // `failed_`, which is not cleared here, and null fills the slot so that the structure around it
  // stays complete. The output must not be used without checking that flag.
  if (!text::is_valid_utf8(p.native())) {
    failed_ = true;
    null();
    return;
  }
  string(p.native());
}

// One path that cannot be stored does not stop the loop: the rest are still written, and the
// failure shows in `failed_`.
void Writer::path_list(const std::vector<fs::path>& v) {
  begin_array();
  for (const auto& p : v) {
    element();
    path(p);
  }
  end_array();
}

}  // namespace korvel::settings::json
