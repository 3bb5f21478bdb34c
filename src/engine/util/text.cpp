#include "engine/util/text.hpp"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/utf8.h>

#include <algorithm>

namespace korvel::text {

namespace {

// The one UTF-8 scan of validation and repair. A lead byte announces a sequence of `n` bytes whose
// second byte lies in lo..hi (narrower after E0, ED, F0 and F4, which excludes overlongs,
// surrogates and code points above U+10FFFF); `n` is 0 for a byte that starts no sequence.
struct Lead {
  size_t n = 0;
  unsigned char lo = 0x80, hi = 0xBF;
};

Lead lead(unsigned char c) {
  if (c >= 0xC2 && c <= 0xDF) return {2, 0x80, 0xBF};
  if (c >= 0xE0 && c <= 0xEF) {
    return {3, static_cast<unsigned char>(c == 0xE0 ? 0xA0 : 0x80),
            static_cast<unsigned char>(c == 0xED ? 0x9F : 0xBF)};
  }
  if (c >= 0xF0 && c <= 0xF4) {
    return {4, static_cast<unsigned char>(c == 0xF0 ? 0x90 : 0x80),
            static_cast<unsigned char>(c == 0xF4 ? 0x8F : 0xBF)};
  }
  return {};
}

// How many bytes from s[i] (the lead byte included) follow the sequence that `l` announces
// before the first byte that does not, or the text ends.
size_t well_formed(std::string_view s, size_t i, Lead l) {
  size_t k = 1;
  while (k < l.n && i + k < s.size()) {
    const auto x = static_cast<unsigned char>(s[i + k]);
    if (k == 1 ? (x < l.lo || x > l.hi) : (x < 0x80 || x > 0xBF)) break;
    ++k;
  }
  return k;
}

// Length of the valid UTF-8 sequence at s[i], or 0 when it is invalid.
size_t valid_seq(std::string_view s, size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return 1;
  const Lead l = lead(c);
  if (l.n == 0) return 0;
  return well_formed(s, i, l) == l.n ? l.n : 0;
}

// Length of the maximal invalid prefix at s[i] that is replaced by one U+FFFD (the "maximal
// subpart" rule of Unicode, as the common lossy decoders do).
size_t invalid_run(std::string_view s, size_t i) {
  const Lead l = lead(static_cast<unsigned char>(s[i]));
  if (l.n == 0) return 1;
  return well_formed(s, i, l);
}

constexpr const char* kHex = "0123456789abcdef";

// The escaping shared by the quoted forms: quotation mark and backslash behind a backslash, line
// feed, carriage return and tab as \n \r \t; `control(out, c)` writes the other control
// characters (below U+0020) and DEL; everything else is copied.
template <typename Control>
void escape_into(std::string& out, std::string_view s, Control control) {
  for (unsigned char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          control(out, c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
}

template <typename F>
std::string map_case(std::string_view s, F f) {
  std::string out;
  icu::StringByteSink<std::string> sink(&out);
  UErrorCode status = U_ZERO_ERROR;
  std::string valid = is_valid_utf8(s) ? std::string(s) : lossy_utf8(s);
  f(valid, sink, status);
  if (U_FAILURE(status)) return valid;
  return out;
}

}  // namespace

bool is_valid_utf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    size_t n = valid_seq(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string lossy_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    size_t n = valid_seq(s, i);
    if (n) {
      out.append(s.substr(i, n));
      i += n;
    } else {
      out.append("\xEF\xBF\xBD");
      i += invalid_run(s, i);
    }
  }
  return out;
}

std::string to_lower(std::string_view s) {
  return map_case(s, [](const std::string& v, icu::ByteSink& sink, UErrorCode& st) {
    icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(v.data(), static_cast<int32_t>(v.size())),
                              sink, nullptr, st);
  });
}

std::string to_upper(std::string_view s) {
  return map_case(s, [](const std::string& v, icu::ByteSink& sink, UErrorCode& st) {
    icu::CaseMap::utf8ToUpper("", 0, icu::StringPiece(v.data(), static_cast<int32_t>(v.size())),
                              sink, nullptr, st);
  });
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : char(c); });
  return out;
}

std::string ascii_upper(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : char(c); });
  return out;
}

bool iequals_ascii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

std::string quoted(std::string_view s) {
  std::string out = "\"";
  escape_into(out, s, [](std::string& o, unsigned char c) {
    if (c == 0) {
      o += "\\0";
      return;
    }
    o += "\\u{";
    if (c >= 0x10) o += kHex[c >> 4];
    o += kHex[c & 0xf];
    o += '}';
  });
  out += '"';
  return out;
}

void append_json_string(std::string& out, std::string_view s) {
  std::string repaired;
  if (!is_valid_utf8(s)) {
    repaired = lossy_utf8(s);
    s = repaired;
  }
  out += '"';
  escape_into(out, s, [](std::string& o, unsigned char c) {
    switch (c) {
      case '\b':
        o += "\\b";
        break;
      case '\f':
        o += "\\f";
        break;
      case 0x7f:  // not a control character to JSON
        o += static_cast<char>(c);
        break;
      default:
        o += "\\u00";
        o += kHex[c >> 4];
        o += kHex[c & 0xf];
    }
  });
  out += '"';
}

std::string_view trim(std::string_view s) {
  auto ws = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace korvel::text
