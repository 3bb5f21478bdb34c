// Preview loading: `thumbs::load_preview` turns any media file of a contact sheet into a picture —
// the file itself for JPEGs and other stills, the largest JPEG embedded in a camera RAW file, or a
// frame about one second into a video clip (falling back to a QuickTime "jpeg" atom) — with the
// EXIF orientation the caller passes applied and the ICC profile that came with the picture. It
// never converts colours.
//
// Runs on the calling worker thread; called by several at once. The only shared object is the
// ExifTool pool, which handles concurrent requests itself. Every failure is returned; nothing is
// logged.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "engine/media/image.hpp"
#include "engine/media/thumb_error.hpp"

namespace korvel::metadata {
class ExifTool;
}

namespace korvel::media::thumbs {

namespace fs = std::filesystem;

// (offset, length) of an embedded JPEG inside a RAW file.
using PreviewLocation = std::pair<uint64_t, uint64_t>;

// The largest embedded preview accepted, and the largest QuickTime "jpeg" atom read.
inline constexpr uint64_t max_embedded_preview = uint64_t{64} << 20;
inline constexpr uint64_t max_jpeg_atom = uint64_t{16} << 20;

// The picture of `path` by its media kind (`kind_from_path`): audio has none; RAW photos
// give their embedded JPEG at `known` or, without it, at the largest location ExifTool reports
// (`exiftool` may be null while the pool is not running); JPEG photos and other stills are decoded
// whole; video gives the frame at 1 s (half the duration for clips shorter than 2 s) at 480 pixels.
// With `at_least` above 0 a JPEG may decode smaller as long as its longer side stays at least that
// (the contact sheet passes 480, the loupe's preview 2560; its full-size zoom picture passes 0).
ThumbResult<Decoded> load_preview(const fs::path& path, std::optional<PreviewLocation> known,
                                  uint8_t orientation, metadata::ExifTool* exiftool,
                                  uint32_t at_least = 0);

// A picture before any JPEG in it is decoded: the JPEG's bytes (the file itself, a still found to
// be a JPEG, or the preview embedded in a RAW file), or the picture as `load_preview` gives it
// (video frames, PNGs).
using Source = std::variant<std::string, Decoded>;

// `load_preview` up to the JPEG decode: a JPEG comes back as its bytes, its orientation not applied
// (the caller decodes and orients it), anything else as `load_preview` gives it; the same errors.
ThumbResult<Source> load_source(const fs::path& path, std::optional<PreviewLocation> known,
                                uint8_t orientation, metadata::ExifTool* exiftool);

// A JPEG held in memory with its ICC profile (the decoder's error text on failure).
Result<Decoded> decode_jpeg(std::string_view bytes, uint32_t at_least = 0);

}  // namespace korvel::media::thumbs
