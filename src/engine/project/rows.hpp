// Caption rows: the token vocabulary of a contact-sheet cell's caption templates ("{date} {time}",
// "{lens}mm f/{aperture} ISO{iso}"), their expansion for one bundle, the number formats behind the
// tokens, the token lists the Preferences window offers, the camera make for display, the start
// timecode of a clip's tags and the made-up photo on which templates are previewed.
// Pure functions of their arguments; any thread; nothing fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/project/bundle.hpp"
#include "engine/project/tags.hpp"

namespace korvel::project {

// What a token gives for one bundle: an unknown token, no value (shown as "–"), or a text (which
// may be empty).
struct TokenValue {
  enum class Kind { Unknown, Missing, Text };
  Kind kind = Kind::Unknown;
  std::string text;

  static TokenValue unknown() { return {}; }
  static TokenValue missing() { return {Kind::Missing, {}}; }
  static TokenValue of(std::string t) { return {Kind::Text, std::move(t)}; }
  bool operator==(const TokenValue&) const = default;
};

// The value of `token` (compared exactly with the vocabulary) for `bundle`.
TokenValue token_value(std::string_view token, const Bundle& bundle);
// One caption row as shown: known tokens replaced by their values ("–" for none), unknown tokens
// and an unclosed "{" kept as written.
std::string format_row(std::string_view row_template, const Bundle& bundle);
// (token, help text) pairs offered for a kind of cell: 0 photo, 1 video, 2 audio; else none.
std::vector<std::pair<std::string, std::string>> row_tokens(int kind);

std::string format_fps(double rate);                      // 23.976 → "23.98", 25 → "25"
std::string format_res(uint32_t width, uint32_t height);  // "4K", "HD", "720p" …
std::string format_aperture(float f_number);              // 8 → "8", 7.1 → "7.1"
std::string format_duration(double seconds);  // 72 → "00:01:12"; 0 when not a finite positive
std::string format_shutter(double exposure_time);  // 0.02 → "1/50", 2.5 → "2.5s"
std::string format_sample_rate(uint32_t hz);       // 44100 → "44.1 kHz"

// "SONY" → "Sony", "NIKON CORPORATION" → "Nikon Corporation"; a make holding any lower-case
// letter is only trimmed.
std::string friendly_make(std::string_view make);

// The start timecode of a file's tags: "_StartTimecode", else the LTC change value, else a
// Broadcast WAVE time reference at its timecode rate (rounded to whole frames, SMPTE drop-frame
// numbering with the "DF" flag). `tags` may be null.
std::optional<std::string> start_timecode(const TagMap* tags);

// The photo on which the Preferences window previews caption rows (_QRT9011.ARW with its JPEG).
Bundle sample_bundle();

}  // namespace korvel::project
