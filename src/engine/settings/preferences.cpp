#include "engine/settings/preferences.hpp"

#include <algorithm>
#include <charconv>

#include "engine/util/text.hpp"

namespace korvel::settings {

namespace {

// Code points of valid UTF-8 text.
std::u32string code_points(std::string_view s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    int len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (int k = 1; k < len && i + static_cast<size_t>(k) < s.size(); ++k) {
      cp = (cp << 6) | (static_cast<unsigned char>(s[i + static_cast<size_t>(k)]) & 0x3F);
    }
    out.push_back(cp);
    i += static_cast<size_t>(len);
  }
  return out;
}

// "*" matches any run (backtracking to the last "*"); every other character only itself.
bool glob(const std::u32string& pat, const std::u32string& s) {
  size_t p = 0, i = 0, star = std::u32string::npos, mark = 0;
  while (i < s.size()) {
    if (p < pat.size() && pat[p] == U'*') {
      star = p++;
      mark = i;
    } else if (p < pat.size() && pat[p] == s[i]) {
      ++p;
      ++i;
    } else if (star != std::u32string::npos) {
      p = star + 1;
      i = ++mark;
    } else {
      return false;
    }
  }
  while (p < pat.size() && pat[p] == U'*') ++p;
  return p == pat.size();
}

std::optional<uint64_t> parse_count(std::string_view text) {
  std::string_view t = text::trim(text);
  if (!t.empty() && t[0] == '+') t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  uint64_t v = 0;
  auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return std::nullopt;
  return v;
}

}  // namespace

bool name_patterns_match(std::string_view patterns, std::string_view name) {
  if (name.empty()) return false;
  const std::u32string subject = code_points(text::to_lower(text::lossy_utf8(name)));
  size_t start = 0;
  while (start <= patterns.size()) {
    size_t end = patterns.find(';', start);
    if (end == std::string_view::npos) end = patterns.size();
    std::string_view piece = text::trim(patterns.substr(start, end - start));
    if (!piece.empty() && glob(code_points(text::to_lower(text::lossy_utf8(piece))), subject)) {
      return true;
    }
    start = end + 1;
  }
  return false;
}

std::optional<float> Preferences::applied_thumb_size() const {
  if (!thumb_size) return std::nullopt;
  float v = *thumb_size;
  if (v != v) return 96.0f;  // NaN: the smallest size
  return std::clamp(v, 96.0f, 256.0f);
}

int Preferences::visible_rows() const {
  return cell_lines < 2 ? 1 : cell_lines == 2 ? 2 : 3;
}

bool Preferences::counts_as_card_by_name(std::string_view volume_name) const {
  return auto_source && name_patterns_match(source_names, volume_name);
}

uint64_t CacheSettings::memory_budget(std::optional<uint64_t> physical_bytes) const {
  const uint64_t physical = physical_bytes.value_or(uint64_t{8} << 30);
  const uint64_t percent = std::min<uint64_t>(memory_percent, 100);
  return std::max<uint64_t>(physical / 100 * percent, uint64_t{64} << 20);
}

namespace prefs_input {

uint32_t size_mb(std::string_view text, uint32_t current) {
  auto v = parse_count(text);
  if (!v) return current;
  return static_cast<uint32_t>(std::clamp<uint64_t>(*v, 100, 4194303));
}

uint32_t days(std::string_view text, uint32_t current) {
  auto v = parse_count(text);
  if (!v) return current;
  return static_cast<uint32_t>(std::clamp<uint64_t>(*v, 1, 365));
}

uint8_t memory_percent(int slider) {
  return static_cast<uint8_t>(std::clamp(slider, 0, 100));
}

uint8_t cell_lines(int choice) {
  return static_cast<uint8_t>(std::clamp(choice, 0, 2) + 1);
}

Startup startup(int index) {
  return index >= 0 && index <= 3 ? static_cast<Startup>(index) : Startup::Nothing;
}

Appearance appearance(int index) {
  return index == 1 || index == 2 ? static_cast<Appearance>(index) : Appearance::System;
}

ExtensionCase extension_case(int index) {
  return index == 1 || index == 2 ? static_cast<ExtensionCase>(index) : ExtensionCase::Keep;
}

VolumeDoubleClick volume_double_click(int index) {
  return index == 1 || index == 2 ? static_cast<VolumeDoubleClick>(index)
                                  : VolumeDoubleClick::FileManager;
}

OnMount on_mount(int value) {
  return value != 0 ? OnMount::Ingest : OnMount::Nothing;
}

std::string source_names(std::string_view text) {
  return std::string(text::trim(text));
}

}  // namespace prefs_input

}  // namespace korvel::settings
