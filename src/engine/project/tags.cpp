/*
 * Reads typed values out of a tag map whose entries may be JSON numbers or texts. The keyed
 * readers num and text share one lookup that folds a null map, a map that is not an object and an
 * absent key into a null pointer. Texts are parsed strictly: a number must fill its whole piece,
 * so trailing units or overflow give nothing instead of a partial value.
 */
#include "engine/project/tags.hpp"

#include <charconv>
#include <cmath>

#include "engine/util/text.hpp"

namespace korvel::project {

namespace {

// The pointer leads into the caller's map and is valid only while that map lives unchanged.
const TagMap* find(const TagMap* tags, std::string_view key) {
  if (!tags || !tags->is_object()) return nullptr;
  auto it = tags->find(key);
  return it == tags->end() ? nullptr : &*it;
}

}  // namespace

std::optional<double> decimal(std::string_view s) {
  s = text::trim(s);
  std::string_view body = s;
  // std::from_chars accepts no leading "+", so the sign is taken off here and a minus is applied
  // again at the end.
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) body.remove_prefix(1);
  // Digits or a point must come first: no "inf", "nan" or a second sign.
  if (body.empty() || !((body[0] >= '0' && body[0] <= '9') || body[0] == '.')) return std::nullopt;
  double v = 0;
  auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), v);
  // Requiring the parse to reach the end rejects "24 fps"; "1e999" fails as out of range.
  if (ec != std::errc{} || end != body.data() + body.size()) return std::nullopt;
  return s[0] == '-' ? -v : v;
}

namespace {

std::optional<uint32_t> parse_u32(std::string_view s) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty() || s[0] < '0' || s[0] > '9') return std::nullopt;
  uint32_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // 4294967296 no longer fits and gives nothing; it does not wrap to 0.
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// The value keeps its own type because the shortest digits depend on it: 2.8f gives "2.8", but
// widened to double it would print as 2.79999 and more digits.
template <typename F>
std::string shortest_fixed(F v) {
  char buf[512];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  if (ec != std::errc{}) return "0";
  return std::string(buf, end);
}

}  // namespace

std::optional<double> num(const TagMap* tags, std::string_view key) {
  const TagMap* v = find(tags, key);
  if (!v) return std::nullopt;
  if (v->is_number()) return v->get<double>();
  if (v->is_string()) return decimal(v->get_ref<const std::string&>());
  return std::nullopt;
}

std::optional<std::string> text(const TagMap* tags, std::string_view key) {
  const TagMap* v = find(tags, key);
  if (!v) return std::nullopt;
  if (v->is_string()) {
    const std::string_view t = text::trim(v->get_ref<const std::string&>());
    if (t.empty()) return std::nullopt;
    return std::string(t);
  }
  if (v->is_number()) return v->dump();
  return std::nullopt;
}

std::optional<std::pair<uint32_t, uint32_t>> dims(std::string_view s) {
  std::string_view pieces[2];
  size_t n = 0;
  size_t i = 0;
  auto sep = [](char c) {
    return c == 'x' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  // A run of separators counts as one, which lets "6000 x 4000" give two pieces. Anything after
  // the second piece is ignored.
  while (i < s.size() && n < 2) {
    while (i < s.size() && sep(s[i])) ++i;
    size_t j = i;
    while (j < s.size() && !sep(s[j])) ++j;
    if (j > i) pieces[n++] = s.substr(i, j - i);
    i = j;
  }
  if (n < 2) return std::nullopt;
  auto w = parse_u32(pieces[0]);
  auto h = parse_u32(pieces[1]);
  if (!w || !h) return std::nullopt;
  return std::pair{*w, *h};
}

uint32_t to_u32(double v) {
  if (std::isnan(v) || v <= 0) return 0;
  // Converting an out-of-range double to an integer is undefined, so the limits are tested before
  // the cast.
  if (v >= 4294967295.0) return UINT32_MAX;
  return static_cast<uint32_t>(v);
}

std::string shortest(double v) {
  return shortest_fixed(v);
}

std::string shortest(float v) {
  return shortest_fixed(v);
}

}  // namespace korvel::project
