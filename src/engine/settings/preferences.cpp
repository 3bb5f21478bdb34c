/*
 * Turns stored preferences into the values the program applies, and Preferences window input into
 * values fit to store. The apply side corrects out-of-range numbers on use and leaves the stored
 * field alone; the input side clamps, falls back to a default or keeps the current value. The
 * numeric text fields share one strict parser.
 */
#include "engine/settings/preferences.hpp"

#include <algorithm>
#include <charconv>

#include "engine/util/glob.hpp"
#include "engine/util/text.hpp"

namespace korvel::settings {

namespace {

std::optional<uint64_t> parse_count(std::string_view text) {
  std::string_view t = text::trim(text);
  // from_chars takes no plus sign, so one is dropped here; "++5" still fails on the second.
  if (!t.empty() && t[0] == '+') t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  uint64_t v = 0;
  auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  // The digits must reach the end of the text: "12 MB", "-1" and numbers beyond 64 bits give
  // nothing.
  if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return std::nullopt;
  return v;
}

}  // namespace

bool name_patterns_match(std::string_view patterns, std::string_view name) {
  if (name.empty()) return false;
  for (const auto& p : glob::patterns(patterns)) {
    if (glob::matches(p, name)) return true;
  }
  return false;
}

std::optional<float> Preferences::applied_thumb_size() const {
  if (!thumb_size) return std::nullopt;
  float v = *thumb_size;
  // Caught before the clamp, because comparisons with NaN are false and clamp would hand NaN back.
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
  // Dividing before multiplying keeps huge sizes from overflowing: 8 GiB at 20 percent is 85899345
  // * 20 = 1717986900 bytes, while 0 percent still gives 64 MiB.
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
  // Choices 0, 1 and 2 become 1, 2 and 3 lines; 7 is clamped to 2 first and gives 3.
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
