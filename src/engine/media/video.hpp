// The clip interface of the media engine: one way to decode a clip whatever its format. A `Clip`
// yields the clip's frames one at a time as packed 8-bit RGB images whose longer side is at most
// the size it was opened for, each with its time in seconds. `media::open_sized` picks the
// implementation: the Blackmagic RAW clip for "braw" files, the FFmpeg clip for everything else.
//
// `VideoError` is the error of the whole decoding side (clips, the audio peak scan, the Blackmagic
// RAW exposure read, preview loading). A clip is owned by the thread that opened it and is never
// used by another; opening has no side effects when it fails. Nothing here logs.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/media/image.hpp"
#include "engine/util/clock.hpp"

namespace korvel::media {

namespace fs = std::filesystem;

struct VideoError {
  enum class Kind : uint8_t {
    Ffmpeg,         // code: FFmpeg's error code
    Braw,           // detail: the Blackmagic RAW step's text
    NoVideoStream,  //
    NoAudioStream,  //
    NoFrame,        //
    Unfinalized,    // a QuickTime file with media data but no index
    Io,             // code: errno; detail: the system's text
  };
  Kind kind = Kind::NoFrame;
  int code = 0;
  std::string detail;

  static VideoError ffmpeg(int code) { return {Kind::Ffmpeg, code, {}}; }
  static VideoError braw(std::string text) { return {Kind::Braw, 0, std::move(text)}; }
  static VideoError io(int errno_code);
  static VideoError of(Kind kind) { return {kind, 0, {}}; }

  // "FFmpeg: {}" (FFmpeg's description of the code), "Blackmagic RAW: {}", "no video stream",
  // "no audio stream", "no frame decoded", the unfinalized-recording sentence, or for Io the
  // system's text alone.
  std::string text() const;
  bool operator==(const VideoError&) const = default;
};

template <typename T>
using VideoResult = std::expected<T, VideoError>;

// One decoded frame: `width` × `height` × 3 bytes, rows top to bottom without padding, red, green,
// blue, as the decoder delivers them (no colour management).
struct VideoFrame {
  double time = 0;  // seconds on the clip's own time line
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;
};

class Clip {
 public:
  virtual ~Clip() = default;

  // Length in seconds; 0 when the file does not give it.
  virtual double duration() const = 0;
  // Frames per second; 0 when the file does not give it.
  virtual double fps() const = 0;
  // Positions the clip so that the following frames start at or before `seconds`.
  virtual VideoResult<void> seek(double seconds) = 0;
  // The next frame in decoding order; nothing once the clip is exhausted.
  virtual VideoResult<std::optional<VideoFrame>> next_frame() = 0;
  // True when every frame is a key frame, so a seek lands exactly and costs one frame.
  virtual bool intra_only() const = 0;
};

using ClipPtr = std::unique_ptr<Clip>;

// The target size that keeps every clip's native size.
inline constexpr uint32_t native_size = 4294967295u;

// Whether a path names a Blackmagic RAW clip: the extension of its last component is "braw" in
// any letter case ("A001.BRAW" is, ".braw" and "braw" are not).
bool is_braw(const fs::path& path);

// Opens a clip whose frames are at most `max_side` pixels on the longer side (for Blackmagic RAW
// clips the decoding scale nearest above it). A file FFmpeg cannot open whose top-level atoms hold
// media data but no `moov` index fails with `Unfinalized`.
VideoResult<ClipPtr> open_sized(const fs::path& path, uint32_t max_side);

// How the players open their clips: `open_sized`, or a stand-in given by a test.
using ClipOpener = std::function<VideoResult<ClipPtr>(const fs::path& path, uint32_t max_side)>;

// What a player thread works with: its clock and how it opens clips (tests replace both).
struct PlayerDeps {
  std::shared_ptr<Clock> clock = Clock::steady();
  ClipOpener open_clip = open_sized;
};

// A frame's pixels as a packed 8-bit RGB picture (the frame's buffer is moved, not copied).
inline Image rgb_image(VideoFrame&& frame) {
  return Image{frame.width, frame.height, PixelLayout::Rgb8, std::move(frame.pixels)};
}

// The 480-pixel rule: sizes whose longer side is above 480 shrink to 480 (halves rounded away
// from zero); each side is at least 2.
std::pair<uint32_t, uint32_t> fit(uint32_t width, uint32_t height);
// The same rule for any longer side `max_side`.
std::pair<uint32_t, uint32_t> fit_to(uint32_t width, uint32_t height, uint32_t max_side);

}  // namespace korvel::media
