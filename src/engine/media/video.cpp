/*
 * Opens clips, words the decoding errors and works out frame sizes. `open_sized` chooses the
 * decoder from the path's extension alone and passes on that decoder's clip or `VideoError`. Only
 * after an FFmpeg failure does it read the file's top-level atoms, to tell an unfinalized
 * recording from other failures. Nothing here keeps state between calls.
 */
#include "engine/media/video.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "engine/media/braw.hpp"
#include "engine/media/ff.hpp"
#include "engine/media/ff_clip.hpp"
#include "engine/media/qt_atoms.hpp"
#include "engine/util/error.hpp"
#include "engine/util/media_kind.hpp"
#include "engine/util/text.hpp"

namespace korvel::media {

VideoError VideoError::io(int errno_code) {
  // The system's text is looked up now and stored, so `text` can return `detail` as it stands.
  return {Kind::Io, errno_code, Error::system_text(errno_code)};
}

std::string VideoError::text() const {
  switch (kind) {
    case Kind::Ffmpeg:
      return fmt::format("FFmpeg: {}", ff::error_text(code));
    case Kind::Braw:
      return fmt::format("Blackmagic RAW: {}", detail);
    case Kind::NoVideoStream:
      return "no video stream";
    case Kind::NoAudioStream:
      return "no audio stream";
    case Kind::NoFrame:
      return "no frame decoded";
    case Kind::Unfinalized:
      return "the recording was not finalized (no index): the camera stopped before closing the "
             "file";
    case Kind::Io:
      return detail;
  }
  // Reached only by a value outside the enumeration, since each named kind returns above.
  return detail;
}

bool is_braw(const fs::path& path) {
  const fs::path name = path.filename();  // the extension's view points into it
  const auto ext = split_name(name.native()).ext;
  return ext && text::iequals_ascii(*ext, "braw");
}

VideoResult<ClipPtr> open_sized(const fs::path& path, uint32_t max_side) {
  if (is_braw(path)) {
    auto clip = BrawClip::open(path, max_side);
    // A failed Blackmagic RAW open is final: FFmpeg is not tried on the same file.
    if (!clip) return std::unexpected(clip.error());
    return ClipPtr(std::move(*clip));
  }
  auto clip = open_ffmpeg(path, max_side);
  // A QuickTime file with its media data but no index (the camera stopped before it wrote the
  // `moov` atom) is told as such, not by FFmpeg's "Invalid data found".
  if (!clip && clip.error().kind == VideoError::Kind::Ffmpeg) {
    bool mdat = false, moov = false;
    for (const auto& a : top_atoms(path)) {
      mdat = mdat || a.type_text() == "mdat";
      moov = moov || a.type_text() == "moov";
    }
    // Both conditions matter: a file with neither atom is probably no QuickTime file and keeps
    // FFmpeg's own error.
    if (mdat && !moov) return std::unexpected(VideoError::of(VideoError::Kind::Unfinalized));
  }
  return clip;
}

std::pair<uint32_t, uint32_t> fit_to(uint32_t width, uint32_t height, uint32_t max_side) {
  // The 1 keeps the divisor below from being zero for an empty size.
  const uint32_t m = std::max({width, height, 1u});
  uint32_t w = width, h = height;
  // Sizes are only reduced, never enlarged to `max_side`; with `native_size` this is never true.
  // Example: 1920 × 1080 for 480 gives s = 0.25 and so 480 × 270.
  if (m > max_side) {
    const double s = double(max_side) / double(m);
    w = static_cast<uint32_t>(std::llround(s * width));
    h = static_cast<uint32_t>(std::llround(s * height));
  }
  // Applied after the scaling because a thin side can round to zero: 4000 × 3 for 480 gives a
  // height of 0.36, rounded to 0 and raised to 2.
  return {std::max(w, 2u), std::max(h, 2u)};
}

std::pair<uint32_t, uint32_t> fit(uint32_t width, uint32_t height) {
  return fit_to(width, height, 480);
}

}  // namespace korvel::media
