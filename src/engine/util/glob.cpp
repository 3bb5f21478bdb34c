#include "engine/util/glob.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <optional>

#include "engine/util/text.hpp"

namespace korvel::glob {

namespace {

// Code points of valid UTF-8 text (callers repair the text first).
std::u32string code_points(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  int32_t i = 0;
  const auto n = static_cast<int32_t>(s.size());
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  while (i < n) {
    UChar32 c;
    U8_NEXT(p, i, n, c);
    out.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
  }
  return out;
}

// The white-space code point that ends at s[end-1], as its byte length, or 0.
size_t white_suffix(std::string_view s) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  int32_t i = static_cast<int32_t>(s.size());
  UChar32 c;
  U8_PREV(p, 0, i, c);
  if (c < 0 || !u_isUWhiteSpace(c)) return 0;
  return s.size() - static_cast<size_t>(i);
}

size_t white_prefix(std::string_view s) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  int32_t i = 0;
  UChar32 c;
  U8_NEXT(p, i, static_cast<int32_t>(s.size()), c);
  if (c < 0 || !u_isUWhiteSpace(c)) return 0;
  return static_cast<size_t>(i);
}

}  // namespace

std::string_view trim(std::string_view s) {
  while (!s.empty()) {
    size_t n = white_prefix(s);
    if (n == 0) break;
    s.remove_prefix(n);
  }
  while (!s.empty()) {
    size_t n = white_suffix(s);
    if (n == 0) break;
    s.remove_suffix(n);
  }
  return s;
}

std::vector<std::string> patterns(std::string_view text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(';', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view piece = trim(text.substr(start, end - start));
    if (!piece.empty()) out.emplace_back(piece);
    start = end + 1;
  }
  return out;
}

bool matches(std::string_view pattern, std::string_view text) {
  // text::to_lower repairs invalid UTF-8 before it maps the case.
  const std::u32string pat = code_points(text::to_lower(pattern));
  const std::u32string txt = code_points(text::to_lower(text));

  // Left to right with one back-up point: the last '*' seen and where its run began. On a
  // mismatch that '*' takes one more character and matching resumes after it.
  size_t p = 0, t = 0;
  std::optional<size_t> star;
  size_t star_t = 0;
  while (t < txt.size()) {
    if (p < pat.size() && pat[p] == U'*') {
      star = p;
      star_t = t;
      ++p;
    } else if (p < pat.size() && pat[p] == txt[t]) {
      ++p;
      ++t;
    } else if (star) {
      p = *star + 1;
      t = ++star_t;
    } else {
      return false;
    }
  }
  while (p < pat.size() && pat[p] == U'*') ++p;
  return p == pat.size();
}

}  // namespace korvel::glob
