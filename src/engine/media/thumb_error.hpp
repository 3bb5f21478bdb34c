// The error of preview loading and of thumbnail-cache writes. Plain value; any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>

#include "engine/media/video.hpp"
#include "engine/util/error.hpp"

namespace korvel::media {

struct ThumbError {
  enum class Kind : uint8_t { Io, Image, NoPreview, Video };
  Kind kind = Kind::NoPreview;
  std::string detail;  // Io: the system's (or the tool's) text; Image: the decoder's message
  int code = 0;        // Io: errno when there is one
  std::optional<media::VideoError> video;

  static ThumbError io(std::string text, int errno_code = 0) {
    return {Kind::Io, std::move(text), errno_code, std::nullopt};
  }
  static ThumbError io(const Error& e) { return io(e.text(), e.code); }
  static ThumbError image(std::string decoder_message) {
    return {Kind::Image, std::move(decoder_message), 0, std::nullopt};
  }
  static ThumbError no_preview() { return {Kind::NoPreview, {}, 0, std::nullopt}; }
  static ThumbError of_video(media::VideoError e) { return {Kind::Video, {}, 0, std::move(e)}; }

  // Io: the text as it is; Image: "cannot decode image: {}"; NoPreview: "no embedded preview
  // found"; Video: the video error's own text.
  std::string text() const;
};

template <typename T>
using ThumbResult = std::expected<T, ThumbError>;

}  // namespace korvel::media
