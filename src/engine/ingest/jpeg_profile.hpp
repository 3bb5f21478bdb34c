// The in-memory copy of camera JPEGs that receive a colour profile: the whole file is read, an ICC
// profile is inserted as APP2 segments unless it already carries one (the profile of its EXIF
// colour space, else the plan's default profile), and the result is written to each destination
// in turn with the same .part, flush, size, time, verification and no-replace steps as the
// streaming copy. Runs entirely on the calling thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ingest/copy.hpp"
#include "engine/media/color.hpp"

namespace korvel::ingest::jpeg {

// One JPEG marker segment kept whole: FF, the marker, the big-endian length and the data.
struct Segment {
  uint8_t marker = 0;
  std::string_view bytes;
};

// The leading APPn/COM segments of a JPEG and the rest of the stream, which begins at the first
// other marker.
struct Parsed {
  std::vector<Segment> segments;
  std::string_view rest;
};

// Parses the segments before the first marker that is not APP0-APP15 or COM. Errors: "not a JPEG"
// (kind invalid_data) and "failed to fill whole buffer" (the data ended where more was due).
// The segments are views into `data`, which must outlive the result.
Result<Parsed> parse(std::string_view data);

// Whether one of the segments is an APP2 "ICC_PROFILE" segment.
bool has_icc_profile(const Parsed& parsed);

// The EXIF ColorSpace and InteroperabilityIndex of the first APP1 "Exif" segment; absent when
// there is no such segment or its TIFF data does not parse.
struct ExifColor {
  std::optional<uint16_t> color_space;
  std::optional<std::string> interop_index;
};
std::optional<ExifColor> exif_color(const Parsed& parsed);

// The bytes to write for a JPEG: with a profile inserted after the leading APP0/APP1 segments, or
// `data` unchanged when it can't take one (not a JPEG, already has a profile, no encodable profile,
// profile too large); the reason is logged at info level under korvel::ingest::run.
std::string with_profile(const std::string& data, const media::color::DefaultProfile& fallback,
                         const fs::path& source);

// `copy::copy_file` for a JPEG and a profile to embed.
copy::CopyResult copy_with_profile(std::span<const PlannedCopy> copies,
                                   const media::color::DefaultProfile& profile,
                                   settings::Verification verification,
                                   const copy::ProgressFn& progress, const copy::Hooks& hooks);

}  // namespace korvel::ingest::jpeg
