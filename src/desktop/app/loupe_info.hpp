// The loupe's pure rules: the Info tab's sections of one item, its format line and recorded size,
// the prettified camera model, the filmstrip's fill range and the clipping overlay's pixel test.
// Plain functions on copies; any thread. Nothing here fails: a missing value shows as "–".
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/project/bundle.hpp"

namespace korvel::app::loupe_info {

// One section of the Info tab: its title and (label, value) rows.
struct Section {
  std::string title;
  std::vector<std::pair<std::string, std::string>> rows;
  bool operator==(const Section&) const = default;
};

// The text shown for a missing value.
inline constexpr const char* kMissing = "\u2013";

// The photo "Model" row: "ILCE-7M3" → "Alpha 7 Mk.3", "ILCE-6400" → "Alpha 6400", others trimmed;
// an absent or blank model gives "–".
std::string model_name(const std::string* model);

// The Info sections of `b` by its kind (photo, video clip, anything else as a recording).
std::vector<Section> sections(const project::Bundle& b);

// The format line under the title: a recording's rate, depth and channels, a clip's resolution
// and duration, nothing for a photo.
std::string clip_info(const project::Bundle& b);

// A clip's resolution as it is shown: width and height swapped for a track rotated by 90° or 270°.
std::optional<std::pair<uint32_t, uint32_t>> displayed_resolution(const project::MediaInfo& m);

// The recorded size: a photo's "ImageSize", else a clip's displayed resolution, else 0 × 0;
// swapped when the orientation is 5 or more.
std::pair<int, int> recorded_size(const project::Bundle& b);

// The filmstrip's fill range [start, end) for the visible strip positions first..last of a list
// of n items: the visible cells and 8 more on each side, clamped to the list.
std::pair<size_t, size_t> strip_range(size_t first, size_t last, size_t n);

// The clipping overlay of an 8-bit RGB picture: RGBA of the same size, transparent except where a
// pixel clips (shadows: all three channels at most 2; highlights: any channel at least 254).
std::vector<uint8_t> overlay(const uint8_t* rgb, size_t pixels, bool shadows);

}  // namespace korvel::app::loupe_info
